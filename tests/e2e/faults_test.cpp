// The tools under faults of their surroundings and of their input files:
// closed standard descriptors, output that cannot be written, fields and
// lines at their exact limits, text the serial framing would split, and
// files that fail their checks. Each case checks the exit status (a death
// by signal shows as 128 and more), the message, and every byte the module
// received.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "harness.hpp"
#include "sts6/frame.hpp"

namespace e2e {
namespace {

using Texts = std::vector<std::string>;

const std::string kHeading = inventory::kHeading;
const char kRow[] =
    "1, 123456, 6, 2, 1, 255, \"1993-01-01 00:00:00 +0000 UTC\"\n";
const Texts kInventory = {"SM?GL", "SM?KQPA1~", "SM?GAN1~"};

const char kPublicKey[] =
    "--STS:PUBLIC.KEY BEGINS--\nMIIB\n--STS:PUBLIC.KEY ENDS--\n";
const char kBlock[] =
    "--STS:VKLOAD.REQ.1 BEGINS--\r\nREQ\r\n--STS:VKLOAD.REQ.1 ENDS--\n";

// A module with slot A1 holding key 1 that grants `slot` to a reservation
// and takes everything, except that the commands in `status` (whole text)
// get that status and no fields.
Script module(std::string slot = "PS1",
              std::map<std::string, std::string> status = {}) {
  return [slot, status](const std::string& text) -> Answer {
    if (auto it = status.find(text); it != status.end()) {
      return {ModuleReply(text, it->second)};
    }
    if (text == "SM?GL") return {OkReply({"PA1"})};
    if (text == "SM?KQPA1~") {
      return {OkReply({"ACTIVE", "PKMC1", "N0", "N0", "N0", "N0", "N1"})};
    }
    if (text == "SM?GAN1~") {
      return {OkReply(
          {"PSGC123456;DKG04;KTC2;KRN1;KEN255;BDT19930101T000000Z;X;Y"})};
    }
    if (text.size() < 5) {
      ADD_FAILURE() << "not a command: " << testing::PrintToString(text);
      return {StatusReply("99")};
    }
    std::string code = text.substr(0, 5);
    if (code == "SM?KC") return {ModuleReply(text, "00", {"PKMC", "PREQ"})};
    if (code == "SM?KR") return {ModuleReply(text, "00", {slot, "PKMC1"})};
    if (code == "SM?KQ") {
      return {ModuleReply(text, "00", {"ACTIVE", "PKMC1", "N0", "N7"})};
    }
    return {ModuleReply(text, "00")};
  };
}

// Every command the stand-in received is one of `want`, in order, each
// exactly in the link's form and nothing else between them.
void expectReceived(const StandIn& sm, Link link, const Texts& want) {
  std::vector<Received> got = sm.Commands();
  ASSERT_EQ(want.size(), got.size()) << testing::PrintToString(sm.Texts());
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string raw = sts6::SerialLine(want[i]);
    if (link != Link::Pty) raw = sts6::Frame(raw);
    EXPECT_EQ(want[i], got[i].text);
    EXPECT_EQ(sts6::Hex(raw), sts6::Hex(got[i].raw)) << want[i];
  }
}

// A tool's run and what it should give.
struct Job {
  const char* tool;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;  // Without the log prefix.
  Texts sent;
};

std::string credit(const std::string& text) {
  return "--VENDCREDIT BEGINS--\n" + text + "\n--VENDCREDIT ENDS--\n";
}

// Runs `job` against `sm` in `dir` with `stdio` and checks the outcome;
// the output or log is empty where `stdio` does not capture it.
void check(const StandIn& sm, const Workdir& dir, Link link, const Job& job,
           const Stdio& stdio) {
  SCOPED_TRACE(job.tool);
  e2e::Run run = RunTool(dir.path, job.tool, job.args, std::chrono::seconds(20),
                         {}, stdio);
  bool out = stdio.out == Stdio::Out::Pipe || stdio.out == Stdio::Out::Short;
  bool err = stdio.err == Stdio::Out::Pipe;
  for (int fd : stdio.closed) {
    out = out && fd != 1;
    err = err && fd != 2;
  }
  EXPECT_EQ(job.status, run.status);
  EXPECT_EQ(out ? job.out : "", run.out);
  EXPECT_EQ(err ? job.err : "", StripLogPrefix(run.err));
  expectReceived(sm, link, job.sent);
}

class FaultsTest : public ::testing::TestWithParam<Link> {};

// Started with standard descriptors closed, a tool must not let the link
// take their place: a listing, request or log line written there would
// reach the module. A second, ordinary run shows that nothing did. A tool
// whose output goes to a closed standard output has lost it: it fails the
// write and exits 1 (its log line shows where standard error is open).
TEST_P(FaultsTest, ClosedStandardDescriptors) {
  const Link link = GetParam();
  const struct {
    Job job;
    std::string lost;  // Logged when standard output is closed.
  } rows[] = {
      {{"inventory", {}, 0, std::string(kHeading) + kRow, "", kInventory},
       "failed to write the key listing: write standard output: Bad file "
       "descriptor\n"},
      {{"solicit", {"pk.txt"}, 0, kBlock, "", {"SM?KCPMIIB~"}},
       "failed to write the request: write standard output: Bad file "
       "descriptor\n"},
      // A log line, where standard error is open.
      {{"load",
        {"keys.txt"},
        1,
        "",
        "slot is already active\n",
        {"SM?KRPREQ~"}},
       ""},
      {{"allowance", {"credit.txt"}, 0, "", "", {"SM?CIHT1~"}}, ""},
  };
  const std::vector<int> closed_sets[] = {{0}, {1}, {2}, {0, 1, 2}};
  for (const auto& [job, lost] : rows) {
    for (const std::vector<int>& closed : closed_sets) {
      SCOPED_TRACE(testing::PrintToString(closed));
      StandIn sm(link, module("PS1", {{"SM?KRPREQ~", "26"}}));
      Workdir dir(sm.Settings());
      dir.Write("pk.txt", kPublicKey);
      dir.Write("keys.txt", "REQ\nK1\n");
      dir.Write("credit.txt", credit("T1"));
      Job closed_job = job;
      if (!lost.empty() && std::ranges::count(closed, 1) == 1) {
        closed_job.status = 1;
        closed_job.err = lost;
      }
      check(sm, dir, link, closed_job, Stdio{closed});
      Texts twice = job.sent;
      twice.insert(twice.end(), job.sent.begin(), job.sent.end());
      check(sm, dir, link,
            {job.tool, job.args, job.status, job.out, job.err, twice}, Stdio{});
    }
  }
}

// Output that cannot be written ends the tool with status 1 after the
// module has done its work: logged for a full disk, quietly when the
// reader has gone, and never by SIGPIPE. A listing cut after its heading
// fails the same way.
TEST_P(FaultsTest, OutputThatCannotBeWritten) {
  const Link link = GetParam();
  const struct {
    Stdio::Out out;
    std::size_t room;  // Short: the bytes the output takes.
    const char* tool;
    std::vector<std::string> args;
    std::string written;  // Short: what the output took.
    std::string err;
    Texts sent;
  } cases[] = {
      {Stdio::Out::Full,
       0,
       "inventory",
       {},
       "",
       "failed to write the key listing: write standard output: No space "
       "left on device\n",
       kInventory},
      {Stdio::Out::Gone, 0, "inventory", {}, "", "", kInventory},
      {Stdio::Out::Short,
       kHeading.size(),
       "inventory",
       {},
       kHeading,
       "failed to write the key listing: write standard output: File too "
       "large\n",
       kInventory},
      {Stdio::Out::Full,
       0,
       "solicit",
       {"pk.txt"},
       "",
       "failed to write the request: write standard output: No space left on "
       "device\n",
       {"SM?KCPMIIB~"}},
      {Stdio::Out::Gone, 0, "solicit", {"pk.txt"}, "", "", {"SM?KCPMIIB~"}},
  };
  for (const auto& c : cases) {
    StandIn sm(link, module());
    Workdir dir(sm.Settings());
    dir.Write("pk.txt", kPublicKey);
    Stdio stdio;
    stdio.out = c.out;
    stdio.room = c.room;
    SCOPED_TRACE(c.out == Stdio::Out::Full   ? "/dev/full"
                 : c.out == Stdio::Out::Gone ? "reader gone"
                                             : "output cut short");
    check(sm, dir, link, {c.tool, c.args, 1, c.written, c.err, c.sent}, stdio);
  }
}

// A log line that cannot be written ends nothing: load's debug lines to a
// reader that has gone or to a full disk, and all keys are loaded.
TEST_P(FaultsTest, LogThatCannotBeWritten) {
  const Link link = GetParam();
  for (Stdio::Out err : {Stdio::Out::Gone, Stdio::Out::Full}) {
    StandIn sm(link, module());
    Workdir dir(sm.Settings("sts_debug = true"));
    dir.Write("keys.txt", "REQ\nK1\nK2\n");
    Stdio stdio;
    stdio.err = err;
    check(sm, dir, link,
          {"load",
           {"keys.txt"},
           0,
           "",
           "",
           {"SM?KRPREQ~", "SM?KQPS1~", "SM?KLPS1~PK1~", "SM?KQPS1~",
            "SM?KLPS1~PK2~", "SM?KFPS1~"}},
          stdio);
  }
}

// Fields and credit texts at their exact limits. A field holds 65,534
// characters after encoding; a network frame holds a command of 65,524
// bytes, less than a whole field with its command.
TEST_P(FaultsTest, FieldsAtTheirLimits) {
  const Link link = GetParam();
  const bool serial = link == Link::Pty;
  const std::string field = "too long for a field: ";
  const std::string frame = "too long for a network frame: ";
  const auto k = [](std::size_t n) { return std::string(n, 'k'); };
  // A public key of n characters in lines of 64, with `dropped` (which
  // the field does not keep) at the front of its first line.
  const auto key = [](std::size_t n, const std::string& dropped = "") {
    std::string text = "--STS:PK BEGINS--\n" + dropped;
    for (std::size_t at = 0; at < n; at += 64)
      text += std::string(std::min<std::size_t>(64, n - at), 'k') + "\n";
    return text + "--STS:PK ENDS--\n";
  };
  const std::string pk_over =
      "error public key in \"f.txt\": " +
      (serial ? field + "65535 characters after encoding, at most 65534\n"
              : frame + "65535 characters after encoding, at most 65517\n");
  struct Case {
    const char* name;
    const char* tool;
    std::string file;
    int status;
    std::string out;
    std::string err;
    Texts sent;
  };
  std::vector<Case> cases = {
      {"public key one over a field",
       "solicit",
       key(65535),
       1,
       "",
       pk_over,
       {}},
      // A "~", a DEL and an accented letter count for nothing.
      {"public key of a field after encoding", "solicit",
       key(65534, "~\x7F\xC3\xA9"), serial ? 0 : 1, serial ? kBlock : "",
       serial ? ""
              : "error public key in \"f.txt\": " + frame +
                    "65534 characters after encoding, at most 65517\n",
       serial ? Texts{"SM?KCP" + k(65534) + "~"} : Texts{}},
      {"public key filling a frame",
       "solicit",
       key(65517),
       0,
       kBlock,
       "",
       {"SM?KCP" + k(65517) + "~"}},
      {"key line one over a field",
       "load",
       "REQ\nK1\n" + k(65535),
       1,
       "",
       "error key on line 3 of f.txt: " +
           (serial
                ? field + "65535 characters after encoding, at most 65534\n"
                : frame + "65535 characters after encoding, at most 65516\n"),
       {}},
      {"slot request one over a field",
       "load",
       k(65535) + "\nK1",
       1,
       "",
       "error slot request on line 1 of f.txt: " +
           (serial
                ? field + "65535 characters after encoding, at most 65534\n"
                : frame + "65535 characters after encoding, at most 65517\n"),
       {}},
      {"credit text with a carriage return",
       "allowance",
       credit("T1\nT2\rSM?KFPS1~"),
       1,
       "",
       "error in file f.txt: line 3 holds a carriage return, which ends a "
       "module command\n",
       {}},
      {"credit text filling a frame",
       "allowance",
       credit(k(17) + "\n" + k(65500)),
       0,
       "",
       "",
       {"SM?CIH" + k(65517) + "~"}},
      {"credit text one over a frame", "allowance",
       credit(k(18) + "\n" + k(65500)), serial ? 0 : 1, "",
       serial ? ""
              : "error in file f.txt: credit text too long for a network "
                "frame: more than 65517 bytes by line 3\n",
       serial ? Texts{"SM?CIH" + k(65518) + "~"} : Texts{}},
  };
  if (serial) {
    cases.push_back(
        {"key line of a field after encoding",
         "load",
         "REQ\n\t" + k(65534),
         0,
         "",
         "",
         {"SM?KRPREQ~", "SM?KLPS1~P" + k(65534) + "~", "SM?KFPS1~"}});
  } else {
    cases.push_back({"key line one over a frame",
                     "load",
                     "REQ\n" + k(65517),
                     1,
                     "",
                     "error key on line 2 of f.txt: " + frame +
                         "65517 characters after encoding, at most 65516\n",
                     {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn sm(link, module());
    Workdir dir(sm.Settings());
    dir.Write("f.txt", c.file);
    check(sm, dir, link, {c.tool, {"f.txt"}, c.status, c.out, c.err, c.sent},
          Stdio{});
  }
}

INSTANTIATE_TEST_SUITE_P(Links, FaultsTest,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         [](const auto& info) { return LinkName(info.param); });

// Over a network link the file's own check counts an empty slot name: at
// that bound a module that grants no name takes the key, while a granted
// name leaves the key too long for the frame, which load finds before the
// first key, with the slot reserved and left unfinished.
TEST(Faults, KeyFillingAFrame) {
  const std::string key(65516, 'k');
  const struct {
    const char* slot;
    int status;
    std::string err;
    Texts sent;
  } cases[] = {
      // No slot name, no key: the one that would fit is never sent.
      {"",
       1,
       "error the reservation's reply holds no slot name: slot field \"\" "
       "is not \"P\" and a name; 0 keys loaded into a slot the module did "
       "not name, slot not finished\n",
       {"SM?KRPREQ~"}},
      {"PS1",
       1,
       "error key on line 2 of f.txt: too long for a network frame: 65516 "
       "characters after encoding, at most 65513; 0 keys loaded into slot "
       "PS1, slot not finished\n",
       {"SM?KRPREQ~"}},
  };
  for (const auto& c : cases) {
    StandIn sm(Link::Tcp, module(c.slot));
    Workdir dir(sm.Settings());
    dir.Write("f.txt", "REQ\n" + key);
    check(sm, dir, Link::Tcp, {"load", {"f.txt"}, c.status, "", c.err, c.sent},
          Stdio{});
  }
}

// load reads and checks its whole file before the first command.
TEST(Faults, LoadChecksTheWholeFileFirst) {
  std::string many_keys = "REQ\n";
  while (many_keys.size() <= base::kMaxFile)
    many_keys += "K\n";
  const struct {
    const char* name;
    std::string file;
    std::string err;
  } cases[] = {
      {"empty file", "",
       "error reading file f.txt: empty file, no slot request\n"},
      {"over-long last line", "REQ\nK1\nK2\n" + std::string(65536, 'k'),
       "error reading file f.txt: line too long (over 65536 bytes with its "
       "line feed)\n"},
      {"larger than 16 MiB", many_keys,
       "error reading file f.txt: read f.txt: larger than 16777216 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn sm(Link::Unix, module());
    Workdir dir(sm.Settings());
    dir.Write("f.txt", c.file);
    check(sm, dir, Link::Unix, {"load", {"f.txt"}, 1, "", c.err, {}}, Stdio{});
  }
}

// Whole-file reads stop past 16 MiB; allowance stops as soon as the
// credit text outgrows what its link carries, long before that.
TEST(Faults, WholeFileBounds) {
  std::string lines;
  while (lines.size() <= base::kMaxFile)
    lines += std::string(999, 'c') + "\n";
  std::string markers;
  while (markers.size() <= base::kMaxFile)
    markers += "--VENDCREDIT BEGINS--\n";
  const struct {
    Link link;
    const char* tool;
    std::string file;
    std::string err;
  } cases[] = {
      {Link::Pty, "solicit", "--STS:PK BEGINS--\n" + lines,
       "failed to open file \"f.txt\": read f.txt: larger than 16777216 "
       "bytes\n"},
      {Link::Pty, "allowance", markers,
       "error reading file f.txt: read f.txt: larger than 16777216 "
       "bytes\n"},
      {Link::Pty, "allowance", lines,
       "error in file f.txt: credit text too long for a serial line: more "
       "than 1048576 bytes by line 1050\n"},
      {Link::Tcp, "allowance", lines,
       "error in file f.txt: credit text too long for a network frame: more "
       "than 65517 bytes by line 66\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    StandIn sm(c.link, module());
    Workdir dir(sm.Settings());
    dir.Write("f.txt", c.file);
    check(sm, dir, c.link, {c.tool, {"f.txt"}, 1, "", c.err, {}}, Stdio{});
  }
}

}  // namespace
}  // namespace e2e
