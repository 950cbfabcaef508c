// `load` as the operator runs it: a key-load response file fed into a
// module stand-in, command by command, with its pauses.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/lines.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The fields of each accepted "SM?KQ" reply. DebugQueriesTheSlotBeforeEachKey spells them out
// again as the Body of its expected log line, so a change here needs the same change there.
const std::vector<std::string> kSlotState = {"ACTIVE", "PKMC1", "N0", "N0",
                                             "N0",     "N0",    "N7"};

// A module that grants slot "PS1" and takes every key, except that the
// commands in `status` (whole command text) get that status and no fields.
Script module(std::map<std::string, std::string> status = {}) {
  // The map is captured by value because the script is called after module() has returned, when
  // the parameter is gone.
  return [status](const std::string& text) -> Answer {
    // Looked up before the command code and by the whole text, final "~" included. An entry for
    // "SM?KLPS1~PK2x~" thus fails that one key, while "SM?KLPS1~PK1~" is still taken.
    if (auto it = status.find(text); it != status.end()) {
      return {ModuleReply(text, it->second)};
    }
    // "SM?KRPREQ-1~" gives "SM?KR", whatever request follows it.
    std::string code = text.substr(0, 5);
    if (code == "SM?KR") return {ModuleReply(text, "00", {"PS1", "PKMC1"})};
    if (code == "SM?KQ") return {ModuleReply(text, "00", kSlotState)};
    // Key loads and the finish land here, but so does a command nobody expected. It is the tests'
    // comparison with sm.Texts() that catches a stray one.
    return {ModuleReply(text, "00")};
  };
}

// At least the pause between each command and the next, from `from` on.
void expectPaused(const std::vector<Received>& sent, std::size_t from = 0) {
  // Counting up from `from` + 1 keeps i - 1 in range and avoids size() - 1, which would wrap on an
  // empty list. With fewer than two commands nothing is checked.
  for (std::size_t i = from + 1; i < sent.size(); ++i) {
    EXPECT_GE(sent[i].at - sent[i - 1].at, 30ms)
        << sent[i - 1].text << " then " << sent[i].text;
  }
}

// The first line is the request and the others are keys. The comment and the blank line yield no
// command, and "K2~\tx" goes out as "K2x": the "~" that ends a field and the tab are dropped.
const char kFile[] = "REQ-1\nK1\n# a comment\nK2~\tx\n\nK3\n";
// The slot field of the reservation's reply, "PS1", comes back whole in each later command. A key
// follows it as a second field, "P" and the encoded line.
const std::vector<std::string> kSent = {"SM?KRPREQ-1~", "SM?KLPS1~PK1~",
                                        "SM?KLPS1~PK2x~", "SM?KLPS1~PK3~",
                                        "SM?KFPS1~"};

// Has no state of its own: it only makes the link kind available through GetParam().
class LoadTest : public ::testing::TestWithParam<Link> {};

TEST_P(LoadTest, ReservesLoadsAndFinishes) {
  StandIn sm(GetParam(), module());
  Workdir dir(sm.Settings());
  dir.Write("vkload-resp.txt", kFile);
  // The second argument must change nothing: the run stays quiet and sends just the commands of
  // the first file.
  e2e::Run run = RunTool(dir.path, "load", {"vkload-resp.txt", "ignored"});
  EXPECT_EQ("", run.err);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kSent, sm.Texts());
  expectPaused(sm.Commands());
}

TEST_P(LoadTest, DebugQueriesTheSlotBeforeEachKey) {
  StandIn sm(GetParam(), module());
  Workdir dir(sm.Settings("sts_debug = true"));
  dir.Write("vkload-resp.txt", "REQ-1\r\nK1\r\n#c\r\nK2\r\n");
  e2e::Run run = RunTool(dir.path, "load", {"vkload-resp.txt"});
  EXPECT_EQ(0, run.status);
  // Two keys give two queries, each just before its key, and none comes before the finish.
  const std::vector<std::string> sent = {"SM?KRPREQ-1~",  "SM?KQPS1~",
                                         "SM?KLPS1~PK1~", "SM?KQPS1~",
                                         "SM?KLPS1~PK2~", "SM?KFPS1~"};
  EXPECT_EQ(sent, sm.Texts());
  expectPaused(sm.Commands());

  // The log line quotes the raw reply, so the expected text is built from the same ModuleReply
  // call. Its last byte, the carriage return, is cut off and put back as the two characters "\r".
  std::string reply = ModuleReply("SM?KQPS1~", "00", kSlotState);
  std::string status_line =
      "status of key slot PS1: sts6.Response{ID:\"SM!KQ\", Status:0, "
      "Send:\"SM?KQPS1~\", Recv:\"" +
      reply.substr(0, reply.size() - 1) +
      "\\r\", Body:[]string{\"ACTIVE\", \"PKMC1\", \"N0\", \"N0\", \"N0\", "
      "\"N0\", \"N7\"}}\n";
  std::vector<std::string> logged;
  std::string err = StripLogPrefix(run.err);
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    // Keeps the line feed in the line, as status_line ends with one, and moves `at` past it so
    // that the loop advances. An unended last line runs to the end of the text.
    end = end == std::string::npos ? err.size() : end + 1;
    std::string line = err.substr(at, end - at);
    // Other debug output is passed over, so only the number, order and text of the status lines
    // are pinned.
    if (line.starts_with("status of key slot")) logged.push_back(line);
    at = end;
  }
  EXPECT_EQ((std::vector<std::string>{status_line, status_line}), logged);
}

// gtest puts the LinkName text into the test names, so it must be unique for each link and hold
// only characters gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Links, LoadTest,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         [](const auto& info) { return LinkName(info.param); });

// The cases below do not depend on the kind of link.

TEST(Load, CrLfFileSendsTheSameCommands) {
  StandIn sm(Link::Unix, module());
  Workdir dir(sm.Settings());
  dir.Write("vkload-resp.txt", CrLf(kFile));
  e2e::Run run = RunTool(dir.path, "load", {"vkload-resp.txt"});
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kSent, sm.Texts());
}

// The first line is the request whatever it holds: "#REQ" is sent and an empty line gives
// "SM?KRP~", while "#K" on the second line is a comment. A file without keys still finishes its
// slot.
TEST(Load, ShortFiles) {
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> sent;
  } cases[] = {
      {"request only", "REQ-1", {"SM?KRPREQ-1~", "SM?KFPS1~"}},
      {"request that looks like a comment",
       "#REQ\n#K\n",
       {"SM?KRP#REQ~", "SM?KFPS1~"}},
      {"empty request line",
       "\n\nK1\n",
       {"SM?KRP~", "SM?KLPS1~PK1~", "SM?KFPS1~"}},
      // A tab, what is left of CR CR LF, a DOS end-of-file mark.
      {"key lines that encode to nothing",
       "REQ-1\r\nK1\r\n\t\r\n\r\r\nK2\r\n\x1A",
       {"SM?KRPREQ-1~", "SM?KLPS1~PK1~", "SM?KLPS1~PK2~", "SM?KFPS1~"}},
  };
  for (const auto& c : cases) {
    StandIn sm(Link::Unix, module());
    Workdir dir(sm.Settings());
    dir.Write("f.txt", c.file);
    e2e::Run run = RunTool(dir.path, "load", {"f.txt"});
    EXPECT_EQ("", run.err) << c.name;
    EXPECT_EQ(0, run.status) << c.name;
    EXPECT_EQ(c.sent, sm.Texts()) << c.name;
    expectPaused(sm.Commands());
  }
}

// A slot name is the module's text: its terminal controls reach the
// operator's screen escaped, while the commands carry it as given.
TEST(Load, SlotNameShownEscaped) {
  // Every command but the reservation is refused, so the first key fails and the slot name gets
  // into the error message.
  StandIn sm(Link::Unix, [](const std::string& text) -> Answer {
    if (text.starts_with("SM?KR")) {
      return {ModuleReply(text, "00", {"PS\x1b[2J", "PKMC1"})};
    }
    return {ModuleReply(text, "31")};
  });
  Workdir dir(sm.Settings());
  dir.Write("vkload-resp.txt", kFile);
  e2e::Run run = RunTool(dir.path, "load", {"vkload-resp.txt"});
  EXPECT_EQ(1, run.status);
  const std::vector<std::string> sent = {"SM?KRPREQ-1~", "SM?KLPS\x1b[2J~PK1~"};
  EXPECT_EQ(sent, sm.Texts());
  const std::string err = StripLogPrefix(run.err);
  EXPECT_TRUE(err.ends_with(
      "; 0 keys loaded into slot PS\\x1b[2J, slot not finished\n"))
      << err;
  // Searches the whole of stderr, log prefix included, for a raw escape byte.
  EXPECT_EQ(std::string::npos, run.err.find('\x1b')) << run.err;
}

// The rendering of a failed query's record with no fields.
std::string record(const std::string& cmd, const std::string& status) {
  std::string reply = ModuleReply(cmd, status);
  // For "SM?KRPREQ-1~" and "05" this gives ID "SM!KR" and Status 5: stoi drops the leading zero.
  // `cmd` is pasted in unescaped, so it suits only commands that the log shows unchanged.
  return "sts6.Response{ID:\"SM!" + cmd.substr(3, 2) +
         "\", Status:" + std::to_string(std::stoi(status)) + ", Send:\"" + cmd +
         "\", Recv:\"" + reply.substr(0, reply.size() - 1) +
         "\\r\", Body:[]string(nil)}";
}

// `sent` ends with the refused command, as nothing may follow a failure, not even the finish.
// Status 26 depends on the step: it fails a reservation but counts as success for the finish.
TEST(Load, FailuresEndTheRun) {
  const struct {
    const char* name;
    std::string settings;
    std::map<std::string, std::string> status;
    std::vector<std::string> sent;
    std::string log;  // Empty for success.
  } cases[] = {
      {"slot already active",
       "",
       {{"SM?KRPREQ-1~", "26"}},
       {"SM?KRPREQ-1~"},
       "slot is already active\n"},
      {"no slot",
       "",
       {{"SM?KRPREQ-1~", "05"}},
       {"SM?KRPREQ-1~"},
       "error 5 no slot available: sts6: " + record("SM?KRPREQ-1~", "05") +
           "\n"},
      {"key in the middle",
       "",
       {{"SM?KLPS1~PK2x~", "31"}},
       {"SM?KRPREQ-1~", "SM?KLPS1~PK1~", "SM?KLPS1~PK2x~"},
       "error 31 key PK2x: sts6: " + record("SM?KLPS1~PK2x~", "31") +
           "; 1 key loaded into slot PS1, slot not finished\n"},
      {"slot query",
       "sts_debug = true",
       {{"SM?KQPS1~", "12"}},
       {"SM?KRPREQ-1~", "SM?KQPS1~"},
       "error sts6: " + record("SM?KQPS1~", "12") +
           " Query KEK Slot: " + record("SM?KQPS1~", "12") +
           "; 0 keys loaded into slot PS1, slot not finished\n"},
      {"finish",
       "",
       {{"SM?KFPS1~", "07"}},
       kSent,
       "error 7 slot end: sts6: " + record("SM?KFPS1~", "07") + "\n"},
      {"finish on an active slot", "", {{"SM?KFPS1~", "26"}}, kSent, ""},
  };
  for (const auto& c : cases) {
    StandIn sm(Link::Unix, module(c.status));
    Workdir dir(sm.Settings(c.settings));
    dir.Write("vkload-resp.txt", kFile);
    e2e::Run run = RunTool(dir.path, "load", {"vkload-resp.txt"});
    EXPECT_EQ(c.sent, sm.Texts()) << c.name;
    EXPECT_EQ(c.log.empty() ? 0 : 1, run.status) << c.name;
    std::string err = StripLogPrefix(run.err);
    if (c.settings.empty()) {
      EXPECT_EQ(c.log, err) << c.name;
    } else {  // The debug lines come before the error.
      // The leading line feed makes the expected error start on a line of its own, after at least
      // one debug line.
      EXPECT_TRUE(err.ends_with("\n" + c.log)) << c.name << ": " << err;
    }
  }
}

TEST(Load, KeyLinesFitAFrameBesideTheSlotName) {
  // "SM?KL", "PS1", "~", the field and "~" in a frame of 65,524 bytes; the
  // file passes its own check, which cannot know the slot name.
  const std::string longest(65513, 'k');
  // The longest key fills the frame exactly: 5 + 3 + 1 + 1 + 65513 + 1 = 65524, the second 1 being
  // the field's "P". The key that is one over is found only after the reservation, so that command
  // has already gone out.
  const struct {
    const char* name;
    std::string key;
    std::vector<std::string> sent;
    std::string log;  // Empty for success.
  } cases[] = {
      {"longest key",
       longest,
       {"SM?KRPREQ-1~", "SM?KLPS1~P" + longest + "~", "SM?KLPS1~PK3~",
        "SM?KFPS1~"},
       ""},
      {"one over",
       longest + "k",
       {"SM?KRPREQ-1~"},
       "error key on line 2 of f.txt: too long for a network frame: 65514 "
       "characters after encoding, at most 65513; 0 keys loaded into slot "
       "PS1, slot not finished\n"},
  };
  for (const auto& c : cases) {
    StandIn sm(Link::Unix, module());
    Workdir dir(sm.Settings());
    dir.Write("f.txt", "REQ-1\n" + c.key + "\nK3\n");
    e2e::Run run = RunTool(dir.path, "load", {"f.txt"});
    EXPECT_EQ(c.log, StripLogPrefix(run.err)) << c.name;
    EXPECT_EQ(c.log.empty() ? 0 : 1, run.status) << c.name;
    EXPECT_EQ(c.sent, sm.Texts()) << c.name;
  }
}

TEST(Load, UnreadableFile) {
  StandIn sm(Link::Unix, module());
  Workdir dir(sm.Settings());
  e2e::Run run = RunTool(dir.path, "load", {"missing.txt"});
  EXPECT_EQ(
      "failed to open file \"missing.txt\": open missing.txt: No such file "
      "or directory\n",
      StripLogPrefix(run.err));
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(sm.Texts().empty());

  // The file is checked whole first: nothing goes out.
  std::string path = dir.Write(
      "long.txt", "REQ-1\nK1\n" + std::string(base::kMaxLine, 'k') + "\nK3\n");
  // The long line is one byte over kMaxLine once its line feed is counted. K1 before it is a good
  // key, yet not even the reservation may be sent.
  run = RunTool(dir.path, "load", {"long.txt"});
  EXPECT_EQ(
      "error reading file long.txt: line too long (over 65536 bytes with its "
      "line feed)\n",
      StripLogPrefix(run.err));
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(sm.Texts().empty());
}

}  // namespace
}  // namespace e2e
