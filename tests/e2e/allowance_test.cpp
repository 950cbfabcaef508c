// `allowance` as the operator runs it: a vending-credit file passed to a
// module stand-in in one command.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/lines.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

// Answers every command with `status`.
Script answer(const std::string& status) {
  return [status](const std::string& text) -> Answer {
    return {ModuleReply(text, status)};
  };
}

// Marker lines dropped wherever they stand; a marker with a trailing space,
// empty lines and characters a printable field could not carry stay as
// they are.
const char kFile[] =
    "--VENDCREDIT BEGINS--\n"
    "T1 0123 \n"
    "\n"
    "--VENDCREDIT ENDS-- \n"
    "T2\t%s~\xC3\xA9\n"
    "--VENDCREDIT ENDS--\n"
    "--VENDCREDIT BEGINS--\n"
    "T3";
const char kCommand[] = "SM?CIHT1 0123 --VENDCREDIT ENDS-- T2\t%s~\xC3\xA9T3~";

class AllowanceTest : public ::testing::TestWithParam<Link> {};

TEST_P(AllowanceTest, SendsTheCreditText) {
  StandIn module(GetParam(), answer("00"));
  Workdir dir(module.Settings());
  dir.Write("transactions.txt", CrLf(kFile));
  e2e::Run run =
      RunTool(dir.path, "allowance", {"transactions.txt", "ignored"});
  EXPECT_EQ("", run.err);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::vector<std::string>{kCommand}, module.Texts());
}

TEST_P(AllowanceTest, ModuleRejectsTheCredit) {
  StandIn module(GetParam(), answer("44"));
  Workdir dir(module.Settings());
  dir.Write("transactions.txt",
            "--VENDCREDIT BEGINS--\nT1\n--VENDCREDIT ENDS--\n");
  e2e::Run run = RunTool(dir.path, "allowance", {"transactions.txt"});
  std::string reply = ModuleReply("SM?CIHT1~", "44");
  EXPECT_EQ(
      "error 44, failed to load in vending allowance: sts6: "
      "sts6.Response{ID:\"SM!CI\", Status:44, Send:\"SM?CIHT1~\", Recv:\"" +
          reply.substr(0, reply.size() - 1) + "\\r\", Body:[]string(nil)}\n",
      StripLogPrefix(run.err));
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(std::vector<std::string>{"SM?CIHT1~"}, module.Texts());
}

INSTANTIATE_TEST_SUITE_P(Links, AllowanceTest,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         [](const auto& info) { return LinkName(info.param); });

// The cases below do not depend on the kind of link.

// Line ends of either kind give the same command; a file of nothing but
// markers, or nothing at all, sends the empty credit.
TEST(Allowance, FileFormsAlike) {
  const struct {
    const char* name;
    std::string text;
    const char* command;
  } cases[] = {
      {"lf", kFile, kCommand},
      {"crlf", CrLf(kFile), kCommand},
      {"markers only", "--VENDCREDIT BEGINS--\r\n--VENDCREDIT ENDS--\r\n",
       "SM?CIH~"},
      {"empty", "", "SM?CIH~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn module(Link::Unix, answer("00"));
    Workdir dir(module.Settings());
    dir.Write("credit.txt", c.text);
    e2e::Run run = RunTool(dir.path, "allowance", {"credit.txt"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(std::vector<std::string>{c.command}, module.Texts());
  }
}

// A file that cannot be read whole, or whose credit no frame can carry,
// sends nothing.
TEST(Allowance, NothingSentWithoutTheWholeFile) {
  // Two lines within the reader's limit, too long together for one frame.
  const std::string half(40000, 'c');
  const struct {
    Link link;
    const char* file;
    std::optional<std::string> text;  // Not written when unset.
    const char* err;
  } cases[] = {
      {Link::Unix, "missing.txt", std::nullopt,
       "failed to open file \"missing.txt\": open missing.txt: No such file "
       "or directory\n"},
      {Link::Unix, "long.txt",
       "T1\n" + std::string(base::kMaxLine, 'k') + "\nT3\n",
       "error reading file long.txt: line too long (over 65536 bytes with its "
       "line feed)\n"},
      {Link::Tcp, "big.txt", half + "\n" + half + "\n",
       "error in file big.txt: credit text too long for a network frame: more "
       "than 65517 bytes by line 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    StandIn module(c.link, answer("00"));
    Workdir dir(module.Settings());
    if (c.text) dir.Write(c.file, *c.text);
    e2e::Run run = RunTool(dir.path, "allowance", {c.file});
    EXPECT_EQ(c.err, StripLogPrefix(run.err));
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(module.Texts().empty());
  }
}

}  // namespace
}  // namespace e2e
