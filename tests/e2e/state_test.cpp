// End-to-end tests of smsim's state file (--state): the module kept across
// runs, crash-safety under SIGKILL at any moment of a tool's run, files that
// do not read, one smsim per file, and saves that fail.

#include "state.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/quote.hpp"
#include "harness.hpp"
#include "module.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A working directory whose settings reach smsim on <dir>/sm.sock.
struct Stand : Workdir {
  Stand() : Workdir("") {
    WriteSettings(*this, fmt::format("device = \"{}/sm.sock\"\n", path));
  }
  std::string State() const { return path + "/sm.state"; }
  // smsim on <dir>/sm.sock with this file and `args`, its log in <dir>/<log>.
  std::unique_ptr<Smsim> Start(std::vector<std::string> args,
                               const std::string& log = "smsim.log") const {
    args.insert(args.begin(),
                {"--unix", path + "/sm.sock", "--state", State()});
    return std::make_unique<Smsim>(path, args, path + "/" + log);
  }
};

// A rotation spread over three runs of smsim: each run finds the keys,
// slots and credit the one before it left.
TEST(State, KeyRotationAcrossRestarts) {
  Stand w;
  {
    auto sim = w.Start({"--keys", kExamples + "/keys.ini"});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    EXPECT_NE(std::string::npos,
              sim->Log().find("state file " + w.State() + ": made"));
    e2e::Run inv = RunTool(w.path, "inventory");
    EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out) << inv.err;
    e2e::Run sol = RunTool(w.path, "solicit", {kExamples + "/public-key.txt"});
    EXPECT_EQ(0, sol.status) << sol.err;
    EXPECT_EQ(0, sim->Stop());
  }
  {
    auto sim = w.Start({});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    EXPECT_NE(std::string::npos,
              sim->Log().find("state file " + w.State() + ": read"));
    e2e::Run inv = RunTool(w.path, "inventory");
    EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out) << inv.err;
    e2e::Run load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
    EXPECT_EQ(0, load.status) << load.err;
    EXPECT_EQ(0, sim->Stop());
  }
  {
    auto sim = w.Start({});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    e2e::Run inv = RunTool(w.path, "inventory");
    EXPECT_EQ(inventory::kHeading + kExampleRows + kLoadedRows, inv.out)
        << inv.err;
    // The slot loaded in the run before is still active.
    e2e::Run load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
    EXPECT_EQ(1, load.status);
    EXPECT_EQ("slot is already active\n", StripLogPrefix(load.err));
    e2e::Run credit =
        RunTool(w.path, "allowance", {kExamples + "/transactions.txt"});
    EXPECT_EQ(0, credit.status) << credit.err;
    EXPECT_EQ(0, sim->Stop());
  }
  std::string state = FileText(w.State());
  EXPECT_NE(std::string::npos, state.find("[SLOT VK03]\nSTATE=ACTIVE\n"));
  EXPECT_NE(std::string::npos,
            state.find("[CREDIT 1]\nTEXT=\"TXN000101;MTR01234567890;"));
}

// One journal line: the status and the command text.
struct Line {
  int status;
  std::string text;
};

std::vector<Line> journal(const std::string& path) {
  std::vector<Line> out;
  std::istringstream in(FileText(path));
  std::string l;
  while (std::getline(in, l)) {
    // "TIME LISTENER NN \"TEXT\""
    std::size_t a = l.find(' ');
    std::size_t b = l.find(' ', a + 1);
    std::size_t c = l.find(' ', b + 1);
    std::optional<std::string> text = base::Unquote(l.substr(c + 1));
    if (c == std::string::npos || !text) {
      ADD_FAILURE() << "journal line does not read: " << l;
      return out;
    }
    out.push_back({std::stoi(l.substr(b + 1, 2)), *text});
  }
  return out;
}

// The state text after `commands[0..n)` on the module `start` describes,
// each answered with its journaled status.
std::string replay(const std::string& start, const std::vector<Line>& commands,
                   std::size_t n) {
  auto m = sim::ParseState(start);
  if (!m) {
    ADD_FAILURE() << m.error().Text();
    return "";
  }
  for (std::size_t i = 0; i < n; ++i) {
    sim::Outcome o = sim::Handle(*m, commands[i].text);
    EXPECT_EQ(commands[i].status, o.status) << commands[i].text;
  }
  return sim::FormatState(*m);
}

// SIGKILL at random moments of load and allowance runs: after each, the
// state file reads, and holds exactly the commands smsim answered (those
// it journaled before their replies), or one more whose reply never went
// out; never less, never a torn file. What a whole run would have sent
// comes from the same tool on a copy of the state, run to its end.
TEST(State, SurvivesSigkillAtAnyMoment) {
  Stand w;
  {
    auto sim = w.Start({"--keys", kExamples + "/keys.ini"});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
  }
  Stand ref;
  std::mt19937 random(20);  // Fixed: a failure can be run again.
  constexpr int kRounds = 10;
  int cut_short = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string input;
    std::vector<std::string> tool;
    if (round % 2 == 0) {
      input = fmt::format("SLTR{};KSLK{}\n", round, round);
      for (int k = 0; k < 4; ++k) {
        input += fmt::format("KID{};KEN255;KRN1;SGC123456;DKG04\n",
                             100 + round * 10 + k);
      }
      tool = {"load", w.Write(fmt::format("load{}.txt", round), input)};
    } else {
      input = "--VENDCREDIT BEGINS--\n";
      for (int k = 0; k < 4; ++k)
        input += fmt::format("TXN{}{};AMT{}.00;\n", round, k, k + 1);
      input += "--VENDCREDIT ENDS--\n";
      tool = {"allowance", w.Write(fmt::format("credit{}.txt", round), input)};
    }
    std::vector<std::string> args(tool.begin() + 1, tool.end());
    std::string before = FileText(w.State());
    ASSERT_TRUE(sim::ParseState(before)) << "round " << round;

    // The whole run, on a copy.
    ref.Write("sm.state", before);
    std::string ref_journal = ref.path + fmt::format("/journal{}", round);
    auto start = Clock::now();
    {
      auto sim = ref.Start({"--journal", ref_journal});
      ASSERT_TRUE(sim->Ready()) << sim->Log();
      e2e::Run r = RunTool(ref.path, tool[0], args);
      EXPECT_EQ(0, r.status) << r.err;
    }
    auto whole = Clock::now() - start;
    std::vector<Line> full = journal(ref_journal);

    // The same run, smsim killed part of the way.
    std::string kill_journal = w.path + fmt::format("/journal{}", round);
    auto sim = w.Start({"--journal", kill_journal});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    Spawn spawn{BinDir() + "/" + tool[0], tool, w.path, {}, {}, "", ""};
    Child run(spawn);
    auto ms = std::chrono::duration_cast<milliseconds>(whole).count();
    std::this_thread::sleep_for(milliseconds(
        std::uniform_int_distribution<long>(0, std::max<long>(ms, 1))(random)));
    EXPECT_EQ(128 + SIGKILL, sim->Stop(SIGKILL));
    run.Finish(Clock::now() + std::chrono::seconds(10));

    std::vector<Line> got = journal(kill_journal);
    ASSERT_LE(got.size(), full.size()) << "round " << round;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(full[i].text, got[i].text) << "round " << round;
      EXPECT_EQ(full[i].status, got[i].status) << "round " << round;
    }
    if (got.size() < full.size()) ++cut_short;
    std::string after = FileText(w.State());
    ASSERT_TRUE(sim::ParseState(after))
        << "round " << round << ": " << sim::ParseState(after).error().Text();
    std::string answered = replay(before, full, got.size());
    if (after != answered) {
      ASSERT_LT(got.size(), full.size()) << "round " << round;
      EXPECT_EQ(replay(before, full, got.size() + 1), after)
          << "round " << round << " after " << got.size() << " commands";
    }
  }
  // The moments are random but seeded: most fall inside a run.
  EXPECT_GT(cut_short, 0);
  // And smsim takes the file up again.
  auto sim = w.Start({});
  EXPECT_TRUE(sim->Ready()) << sim->Log();
}

// A file that does not read is refused with its line and reason, and left
// as it was: no listener, no rewrite.
TEST(State, RefusesAFileThatDoesNotRead) {
  Stand w;
  std::string good;
  {
    auto sim = w.Start({"--keys", kExamples + "/keys.ini"});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    e2e::Run credit =
        RunTool(w.path, "allowance", {kExamples + "/transactions.txt"});
    ASSERT_EQ(0, credit.status) << credit.err;
  }
  good = FileText(w.State());
  std::size_t text = good.rfind("TEXT=\"") + 10;
  std::string bumped = good;
  bumped.replace(0, good.find('\n'), "smsim state 2");
  std::string damaged = good;
  damaged.replace(good.find("KEN=255"), 7, "KEN=25x");
  int damaged_line =
      1 + static_cast<int>(std::count(
              good.begin(), good.begin() + good.find("KEN=255"), '\n'));
  int last_line = static_cast<int>(std::count(good.begin(), good.end(), '\n'));
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"future", bumped, "line 1: version 2 (this smsim reads version 1)"},
      {"damaged", damaged,
       fmt::format("line {}: KEN value \"25x\" is not a 32-bit decimal "
                   "integer",
                   damaged_line)},
      {"truncated", good.substr(0, text),
       fmt::format("line {}: TEXT value is not a text in double quotes with "
                   "backslash escapes",
                   last_line)},
      {"empty", "", "line 1: the file is empty"},
  };
  for (const auto& c : cases) {
    w.Write("sm.state", c.bytes);
    e2e::Run r = RunTool(w.path, "smsim",
                         {"--unix", w.path + "/sm.sock", "--state", w.State()});
    EXPECT_EQ(1, r.status) << c.what;
    EXPECT_EQ("--state " + w.State() + ": " + c.error + "\n",
              StripLogPrefix(r.err))
        << c.what;
    EXPECT_EQ(c.bytes, FileText(w.State())) << c.what;
    EXPECT_FALSE(PathExists(w.path + "/sm.sock")) << c.what;
  }
  // --keys beside a state that exists would reseed it: refused.
  w.Write("sm.state", good);
  e2e::Run r = RunTool(w.path, "smsim",
                       {"--unix", w.path + "/sm.sock", "--state", w.State(),
                        "--keys", kExamples + "/keys.ini"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("--keys " + kExamples + "/keys.ini and --state " + w.State() +
                ": the state file already holds the module; give --keys only "
                "to make a new state file\n",
            StripLogPrefix(r.err));
  EXPECT_EQ(good, FileText(w.State()));
}

TEST(State, OneSmsimPerFile) {
  Stand w;
  auto first = w.Start({"--keys", kExamples + "/keys.ini"});
  ASSERT_TRUE(first->Ready()) << first->Log();
  std::string state = FileText(w.State());
  e2e::Run r =
      RunTool(w.path, "smsim", {"--tcp", "127.0.0.1:0", "--state", w.State()});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("--state " + w.State() + ": in use by another smsim (" + w.State() +
                ".lock is locked)\n",
            StripLogPrefix(r.err));
  EXPECT_EQ(state, FileText(w.State()));
  e2e::Run inv = RunTool(w.path, "inventory");
  EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out) << inv.err;
}

// A save that fails (here a directory named FILE.new in the way, which
// stops root as well as anyone) fails that command with status 40 and a log
// line, leaves the module as it was, and the next command saves again.
TEST(State, AFailedSaveFailsTheCommand) {
  Stand w;
  auto sim = w.Start({"--keys", kExamples + "/keys.ini"});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  std::string path = w.State();
  std::string before = FileText(path);
  ASSERT_EQ(0, ::mkdir((path + ".new").c_str(), 0700));

  e2e::Run load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
  EXPECT_EQ(1, load.status);
  EXPECT_NE(std::string::npos, load.err.find("Status:40")) << load.err;
  EXPECT_NE(std::string::npos,
            sim->Log().find("state file " + path + ": open " + path +
                            ".new: Is a directory\n"))
      << sim->Log();
  EXPECT_EQ(before, FileText(path));
  e2e::Run inv = RunTool(w.path, "inventory");
  EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out) << inv.err;

  ASSERT_EQ(0, ::rmdir((path + ".new").c_str()));
  e2e::Run credit =
      RunTool(w.path, "allowance", {kExamples + "/transactions.txt"});
  EXPECT_EQ(0, credit.status) << credit.err;
  // Undone in memory too: the next save holds the credit, not the slot
  // whose reservation failed.
  std::string saved = FileText(path);
  EXPECT_NE(std::string::npos, saved.find("[CREDIT 1]"));
  EXPECT_EQ(std::string::npos, saved.find("[SLOT VK03]"));
  load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
  EXPECT_EQ(0, load.status) << load.err;
  EXPECT_NE(std::string::npos, FileText(path).find("[SLOT VK03]"));
}

// FILE.lock removed while smsim runs (a clean-up habit): a second smsim
// can now start on the file, so the first saves nothing more and answers
// every change with status 40 and a log line; what the second saves is
// all there is.
TEST(State, ALostLockRefusesEveryChange) {
  Stand w;
  auto first = w.Start({"--keys", kExamples + "/keys.ini"});
  ASSERT_TRUE(first->Ready()) << first->Log();
  ASSERT_EQ(0, ::unlink((w.State() + ".lock").c_str()));
  std::string before = FileText(w.State());

  e2e::Run credit =
      RunTool(w.path, "allowance", {kExamples + "/transactions.txt"});
  EXPECT_EQ(1, credit.status);
  EXPECT_NE(std::string::npos, credit.err.find("Status:40")) << credit.err;
  EXPECT_NE(std::string::npos,
            first->Log().find("state file " + w.State() + ": " + w.State() +
                              ".lock is no longer the lock this smsim holds"))
      << first->Log();
  EXPECT_EQ(before, FileText(w.State()));

  std::string two = w.path + "/two";
  ASSERT_EQ(0, ::mkdir(two.c_str(), 0700));
  auto second = std::make_unique<Smsim>(
      two, std::vector<std::string>{"--unix", two + "/sm.sock", "--state",
                                    w.State()});
  ASSERT_TRUE(second->Ready()) << second->Log();
  e2e::Run load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
  EXPECT_EQ(1, load.status);
  EXPECT_NE(std::string::npos, load.err.find("Status:40")) << load.err;
  EXPECT_EQ(before, FileText(w.State()));
}

// A state file made read-only to keep a training module as it is: smsim
// will not start on it and leaves it as it was, mode included.
TEST(State, RefusesAReadOnlyFile) {
  Stand w;
  {
    auto sim = w.Start({"--keys", kExamples + "/keys.ini"});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
  }
  ASSERT_EQ(0, ::chmod(w.State().c_str(), 0444));
  std::string before = FileText(w.State());
  e2e::Run r =
      RunTool(w.path, "smsim", {"--tcp", "127.0.0.1:0", "--state", w.State()});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("--state " + w.State() +
                ": read-only (mode 0444), and every change is saved in it: "
                "make it writable (chmod u+w " +
                w.State() + ") or give a writable copy\n",
            StripLogPrefix(r.err));
  EXPECT_EQ(before, FileText(w.State()));
  struct stat st {};
  ASSERT_EQ(0, ::stat(w.State().c_str(), &st));
  EXPECT_EQ(0444u, st.st_mode & 07777);
}

// The directory flush after the rename fails: the credit is in the file,
// so it is not answered at all, neither 00 nor 40. smsim stops with status
// 1, and the next run has the credit, once.
TEST(State, AFailedDirectoryFlushStopsWithoutAReply) {
  Stand w;
  {
    auto sim = w.Start({"--keys", kExamples + "/keys.ini"});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
  }
  auto sim = w.Start({"--fail-dir-flush"});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  e2e::Run credit =
      RunTool(w.path, "allowance", {kExamples + "/transactions.txt"});
  EXPECT_EQ(1, credit.status);
  EXPECT_EQ(std::string::npos, credit.err.find("Status:40")) << credit.err;
  EXPECT_EQ(std::optional<int>(1), sim->Wait(std::chrono::seconds(10)));
  EXPECT_NE(std::string::npos,
            sim->Log().find("state file " + w.State() + ": fsync " + w.path +
                            ": Input/output error; the change to \"SM?CIH"))
      << sim->Log();
  std::string state = FileText(w.State());
  EXPECT_NE(std::string::npos, state.find("[CREDIT 1]\n")) << state;
  EXPECT_EQ(std::string::npos, state.find("[CREDIT 2]")) << state;
}

// A full ledger in the file, every credit escaped fourfold: a load (four
// changes) still goes through, each change saved whole with the ledger.
// The time per change is recorded for the figures in doc/smsim.md; the
// bound only says the run ends.
TEST(State, AFullLedgerKeepsEachChangeCheap) {
  Stand w;
  sim::Module full;
  std::size_t each = (sim::kMaxLedgerBytes - 1) / (sim::kMaxLedger - 1);
  for (std::size_t i = 0; i + 1 < sim::kMaxLedger; ++i) {
    full.ledger.emplace_back(each, '\x01');
    full.ledger_bytes += each;
  }
  w.Write("sm.state", sim::FormatState(full));
  auto sim = w.Start({"--journal", w.path + "/journal"});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  auto started = Clock::now();
  e2e::Run load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
  auto took = Clock::now() - started;
  EXPECT_EQ(0, load.status) << load.err;
  EXPECT_LT(took, std::chrono::seconds(30));
  // The tool pauses 30 ms after each key line of the two.
  double per_change =
      std::chrono::duration<double, std::milli>(took).count() / 4.0;
  ::testing::Test::RecordProperty("ms_per_change_with_load_pauses",
                                  std::to_string(per_change));
  std::printf(
      "state file of %zu bytes: %.1f ms per change (load's pauses "
      "included)\n",
      FileText(w.State()).size(), per_change);
  sim.reset();
  sim::Module back;
  auto f = sim::StateFile::Open(w.State(), back);
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(sim::kMaxLedger - 1, back.ledger.size());
  EXPECT_EQ(2u, back.keys.size());
}

}  // namespace
}  // namespace e2e
