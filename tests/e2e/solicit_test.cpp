// `solicit` as the operator runs it: an armored public key in, one request
// command to a module stand-in, the armored request out.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

// 100 characters of request text.
const std::string kRequest =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"
    "REQUEST-36-CHARACTERS-LONG..........";

// The second line has blanks around it and the first has one inside: kCommand shows that the outer
// ones go, the inner one stays and the lines are joined without a separator.
const char kPublicKey[] =
    "--STS:PUBLIC.KEY BEGINS--\n"
    "MIIBIjANBgkq hkiG9w0BAQEF\n"
    "  AAOCAQ8AMIIBCgKCAQEA  \n"
    "--STS:PUBLIC.KEY ENDS--\n";
const char kCommand[] = "SM?KCPMIIBIjANBgkq hkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA~";

// What the tool prints for kRequest: CR LF after all lines but the last.
const char kBlock[] =
    "--STS:VKLOAD.REQ.1 BEGINS--\r\n"
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/\r\n"
    "REQUEST-36-CHARACTERS-LONG..........\r\n"
    "--STS:VKLOAD.REQ.1 ENDS--\n";

// Answers every command with `status` and `fields`.
Script answer(const std::string& status,
              const std::vector<std::string>& fields = {}) {
  // Captures copies, since the script is called after the arguments of answer() are gone. The
  // reply is built from each command's own text.
  return [status, fields](const std::string& text) -> Answer {
    return {ModuleReply(text, status, fields)};
  };
}

class SolicitTest : public ::testing::TestWithParam<Link> {};

TEST_P(SolicitTest, PrintsTheRequestBlock) {
  // The request is field 1 without its first character. "Pmore" must not show up in the output,
  // nor may the second file name given below matter.
  StandIn module(GetParam(), answer("00", {"PKMC", "P" + kRequest, "Pmore"}));
  Workdir dir(module.Settings());
  dir.Write("public-key.txt", kPublicKey);
  e2e::Run run = RunTool(dir.path, "solicit", {"public-key.txt", "ignored"});
  EXPECT_EQ(kBlock, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::vector<std::string>{kCommand}, module.Texts());
}

TEST_P(SolicitTest, ErrorStatusLogsOneThreeLineEntry) {
  StandIn module(GetParam(), answer("26"));
  Workdir dir(module.Settings());
  dir.Write("public-key.txt", kPublicKey);
  e2e::Run run = RunTool(dir.path, "solicit", {"public-key.txt"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(1, run.status);
  // The log must repeat the reply as it came, carriage return included, with a line feed after it.
  std::string reply = ModuleReply(kCommand, "26");
  EXPECT_EQ("error can't create the request: 26\n" + std::string(kCommand) +
                "\n" + reply + "\n",
            StripLogPrefix(run.err));
  // One entry: the date and time only in front of its first line.
  EXPECT_EQ(StripLogPrefix(run.err).size() + 20, run.err.size());
  EXPECT_EQ(std::vector<std::string>{kCommand}, module.Texts());
}

INSTANTIATE_TEST_SUITE_P(Links, SolicitTest,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         [](const auto& info) { return LinkName(info.param); });

// The cases below do not depend on the kind of link.

TEST(Solicit, CrLfFileSendsTheSameCommand) {
  StandIn module(Link::Unix, answer("00", {"PKMC", "P" + kRequest}));
  Workdir dir(module.Settings());
  std::string crlf;
  for (char c : std::string(kPublicKey)) {
    // Every line feed gets a carriage return in front. None of these may reach the key field, so
    // the command stays equal to kCommand.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  dir.Write("public-key.txt", crlf);
  e2e::Run run = RunTool(dir.path, "solicit", {"public-key.txt"});
  EXPECT_EQ(kBlock, run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::vector<std::string>{kCommand}, module.Texts());
}

// A begin line that is not the very first line leaves the key empty, yet the command still goes
// out as "SM?KCP~". In the last case the tilde, the tab, both bytes of the accented letter and
// 0x7F are dropped while the space stays: "ab~c", tab, "d ", two bytes, "e", 0x7F becomes "abcd
// e".
TEST(Solicit, KeyFieldAsTheModuleGetsIt) {
  const struct {
    const char* name;
    std::string file;
    std::string sent;
  } cases[] = {
      {"no begin line first", std::string("\n").append(kPublicKey), "SM?KCP~"},
      {"text before the begin line", std::string("key:\n").append(kPublicKey),
       "SM?KCP~"},
      {"characters a field cannot carry",
       "--STS:PK BEGINS--\r\nab~c\td \xC3\xA9"
       "e\x7F\r\n--STS:PK ENDS--\r\n",
       "SM?KCPabcd e~"},
  };
  StandIn module(Link::Unix, answer("00", {"PKMC", "P" + kRequest}));
  Workdir dir(module.Settings());
  std::vector<std::string> want;
  for (const auto& c : cases) {
    dir.Write("pk.txt", c.file);
    e2e::Run run = RunTool(dir.path, "solicit", {"pk.txt"});
    EXPECT_EQ(kBlock, run.out) << c.name;
    want.push_back(c.sent);
  }
  EXPECT_EQ(want, module.Texts());
}

// An empty text still prints one blank line between the markers. Exactly 64 characters fill one
// line and must not leave an empty one behind it. The leading "N" shows that the first character
// is dropped whatever it is, not only "P".
TEST(Solicit, RequestFieldShapes) {
  const struct {
    const char* name;
    std::vector<std::string> fields;
    std::string out;
  } cases[] = {
      {"empty request text",
       {"PKMC", "P"},
       "--STS:VKLOAD.REQ.1 BEGINS--\r\n\r\n--STS:VKLOAD.REQ.1 ENDS--\n"},
      {"64 characters",
       {"PKMC", "N" + kRequest.substr(0, 64)},
       "--STS:VKLOAD.REQ.1 BEGINS--\r\n" + kRequest.substr(0, 64) +
           "\r\n--STS:VKLOAD.REQ.1 ENDS--\n"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, because the script's fields are fixed when it is built.
    StandIn module(Link::Unix, answer("00", c.fields));
    Workdir dir(module.Settings());
    dir.Write("pk.txt", kPublicKey);
    e2e::Run run = RunTool(dir.path, "solicit", {"pk.txt"});
    EXPECT_EQ(c.out, run.out) << c.name;
    EXPECT_EQ("", run.err) << c.name;
    EXPECT_EQ(0, run.status) << c.name;
  }
}

// Status 00 alone is not enough: field 1 must exist and hold at least its first character. A bare
// "P" passes in RequestFieldShapes, while an empty field fails here with exit status 1 and nothing
// printed.
TEST(Solicit, ReplyWithoutRequestField) {
  const struct {
    const char* name;
    std::vector<std::string> fields;
  } cases[] = {
      {"one field", {"PKMC"}},
      {"empty field 1", {"PKMC", ""}},
  };
  for (const auto& c : cases) {
    StandIn module(Link::Unix, answer("00", c.fields));
    Workdir dir(module.Settings());
    dir.Write("pk.txt", kPublicKey);
    e2e::Run run = RunTool(dir.path, "solicit", {"pk.txt"});
    std::string quoted = ModuleReply(kCommand, "00", c.fields);
    // The log quotes the reply with its carriage return escaped, so the last character is cut off
    // and written as a backslash and an "r".
    quoted = fmt::format("\"{}\\r\"", quoted.substr(0, quoted.size() - 1));
    EXPECT_EQ(
        "error can't create the request: the reply to SM?KC holds no request "
        "field: " +
            quoted + "\n",
        StripLogPrefix(run.err))
        << c.name;
    EXPECT_EQ("", run.out) << c.name;
    EXPECT_EQ(1, run.status) << c.name;
  }
}

// A status that is missing or not a number is logged as 0, but the run still fails with exit
// status 1. The entry gets a line feed only where its text does not end in one: "SM!KCxx~0000"
// with its carriage return gains one, the reply that already has one does not.
TEST(Solicit, UnusableReplies) {
  const struct {
    const char* name;
    std::string reply;
    std::string log;
  } cases[] = {
      // The reply's own line end stands; no second one is added.
      {"reply ending in a line feed", "SM!KC26~0000\r\n",
       "error can't create the request: 26\n" + std::string(kCommand) +
           "\nSM!KC26~0000\r\n"},
      // The third line is empty.
      {"empty reply", "",
       "error can't create the request: 0\n" + std::string(kCommand) + "\n"},
      {"status not a number", "SM!KCxx~0000\r",
       "error can't create the request: 0\n" + std::string(kCommand) +
           "\nSM!KCxx~0000\r\n"},
  };
  for (const auto& c : cases) {
    StandIn module(Link::Unix,
                   [&c](const std::string&) -> Answer { return {c.reply}; });
    Workdir dir(module.Settings());
    dir.Write("pk.txt", kPublicKey);
    e2e::Run run = RunTool(dir.path, "solicit", {"pk.txt"});
    EXPECT_EQ(c.log, StripLogPrefix(run.err)) << c.name;
    EXPECT_EQ("", run.out) << c.name;
    EXPECT_EQ(1, run.status) << c.name;
  }
}

// Two ways to fail before any command goes out: a missing file fails on open, a directory opens
// but fails on read. The messages differ in that word.
TEST(Solicit, UnreadableFileSendsNothing) {
  StandIn module(Link::Unix, answer("00", {"PKMC", "P" + kRequest}));
  Workdir dir(module.Settings());
  // Written only so that "keys" exists as a directory.
  dir.Write("keys/placeholder", "");
  e2e::Run run = RunTool(dir.path, "solicit", {"missing.txt"});
  EXPECT_EQ(
      "failed to open file \"missing.txt\": open missing.txt: No such file "
      "or directory\n",
      StripLogPrefix(run.err));
  EXPECT_EQ("", run.out);
  EXPECT_EQ(1, run.status);

  run = RunTool(dir.path, "solicit", {"keys"});
  EXPECT_EQ("failed to open file \"keys\": read keys: Is a directory\n",
            StripLogPrefix(run.err));
  EXPECT_EQ(1, run.status);
  // Checked last, so that it covers both runs.
  EXPECT_TRUE(module.Texts().empty());
}

}  // namespace
}  // namespace e2e
