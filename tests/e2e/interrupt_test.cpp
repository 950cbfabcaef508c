// Interrupts, end to end: a first signal while a reply is due is told at
// once and bounds the wait, without sts_timeout too; a second one, or that
// bound, ends the run with the command whose outcome is unknown; signals
// the tool was started with ignored stay ignored; a run a signal came
// through never ends with status 0 unless its result is whole.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "armor_files.hpp"
#include "harness.hpp"
#include "one_key.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A module that grants slot PS1 and takes every key, and answers `silent`
// only after `silence`, past any bound of the tool.
Script loadModule(std::string silent = "",
                  std::chrono::milliseconds silence = 0ms) {
  return [silent, silence](const std::string& text) -> Answer {
    if (text == silent) std::this_thread::sleep_for(silence);
    if (text.starts_with("SM?KR")) {
      return {ModuleReply(text, "00", {"PS1", "PKMC1"})};
    }
    return {ModuleReply(text, "00")};
  };
}

const char kKeys[] = "REQ-1\nK1\nK2\nK3\n";

std::string firstLine(const char* sig, const std::string& wait,
                      const std::string& cmd) {
  return fmt::format(
      "interrupted by {}: waiting up to {}s for the module's reply to {}; "
      "interrupt again to stop now\n",
      sig, wait, cmd);
}

// One SIGTERM, or one SIGINT, to a tool whose module has gone silent, with
// no sts_timeout: the wait for the reply ends 10 s later all the same.
// Both runs at once, so that the case costs one wait.
TEST(InterruptBoundTest, FirstSignalEndsASilentWait) {
  StandIn term_sm(Link::Unix, loadModule("SM?CIHC1~", 12s));
  StandIn int_sm(Link::Pty, loadModule("SM?CIHC1~", 12s));
  Workdir term_wd(term_sm.Settings());
  Workdir int_wd(int_sm.Settings());
  for (const Workdir* wd : {&term_wd, &int_wd}) {
    wd->Write("c.txt", "C1\n");
  }
  Child term(ToolSpawn(term_wd, "allowance", {"c.txt"}));
  Child intr(ToolSpawn(int_wd, "allowance", {"c.txt"}));
  ASSERT_TRUE(term_sm.WaitForCommands(1, 10s));
  ASSERT_TRUE(int_sm.WaitForCommands(1, 10s));
  const auto start = Clock::now();
  EXPECT_FALSE(term.Signal(SIGTERM, Clock::now() + 100ms).has_value());
  EXPECT_FALSE(intr.Signal(SIGINT, Clock::now() + 100ms).has_value());
  std::optional<int> term_status = term.Finish(start + 20s);
  std::optional<int> int_status = intr.Finish(start + 20s);
  ASSERT_TRUE(term_status && int_status);
  EXPECT_GE(Clock::now() - start, 9s);
  EXPECT_EQ(128 + SIGTERM, *term_status);
  EXPECT_EQ(128 + SIGINT, *int_status);
  const std::string last =
      "no reply within 10s of the interrupt: SM?CIHC1~ went out, its outcome "
      "is unknown\n";
  EXPECT_EQ(firstLine("SIGTERM", "10", "SM?CIHC1~") + last,
            StripLogPrefix(term.Err()));
  EXPECT_EQ(firstLine("SIGINT", "10", "SM?CIHC1~") + last,
            StripLogPrefix(intr.Err()));
}

// A second signal ends the run at once, with what went out and how far
// load got.
TEST(InterruptBoundTest, SecondSignalTellsWhatIsUnknown) {
  StandIn sm(Link::Unix, loadModule("SM?KLPS1~PK2~", 3s));
  Workdir wd(sm.Settings());
  wd.Write("keys.txt", kKeys);
  Child child(ToolSpawn(wd, "load", {"keys.txt"}));
  ASSERT_TRUE(sm.WaitForCommands(3, 10s));
  EXPECT_FALSE(child.Signal(SIGTERM, Clock::now() + 200ms).has_value());
  std::optional<int> status = child.Signal(SIGINT, Clock::now() + 1s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(128 + SIGINT, *status);
  EXPECT_EQ(firstLine("SIGTERM", "10", "SM?KLPS1~PK2~") +
                "interrupted again by SIGINT: SM?KLPS1~PK2~ went out, its "
                "outcome is unknown; 1 key loaded into slot PS1, slot not "
                "finished\n",
            StripLogPrefix(child.Err()));
  EXPECT_EQ(3u, sm.Texts().size());
}

// The gaps between exchanges and the kinds of signal, a row each: where
// the signal comes, and how the run must end.
TEST(InterruptBoundTest, Rows) {
  struct Row {
    const char* name;
    Link link;
    const char* tool;
    std::vector<std::string> args;
    std::string settings;      // Extra settings lines.
    std::string held;          // This command's reply comes 600 ms late.
    std::size_t signal_after;  // Commands received before the signal.
    int sig;
    int status;
    std::string err;
  };
  const Row rows[] = {
      // The reply is read whole: no "Interrupted system call".
      {"Ctrl-C with sts_timeout",
       Link::Pty,
       "load",
       {"keys.txt"},
       "sts_timeout = 5",
       "SM?KLPS1~PK1~",
       2,
       SIGINT,
       128 + SIGINT,
       firstLine("SIGINT", "5", "SM?KLPS1~PK1~") +
           "error 0 key PK2: interrupted by SIGINT; 1 key loaded into slot "
           "PS1, slot not finished\n"},
      // The last exchange succeeds; the run does not.
      {"during the last exchange",
       Link::Unix,
       "allowance",
       {"c.txt"},
       "",
       "SM?CIHC1~",
       1,
       SIGINT,
       128 + SIGINT,
       firstLine("SIGINT", "10", "SM?CIHC1~") + "interrupted by SIGINT\n"},
      // An earlier command: the keys are not all read, yet status 130.
      {"inventory's first command",
       Link::Unix,
       "inventory",
       {},
       "",
       "SM?GL",
       1,
       SIGINT,
       128 + SIGINT,
       firstLine("SIGINT", "10", "SM?GL") +
           "failed to query KEK slot: interrupted by SIGINT\n"},
      {"SIGHUP",
       Link::Tcp,
       "load",
       {"keys.txt"},
       "",
       "SM?KLPS1~PK1~",
       2,
       SIGHUP,
       128 + SIGHUP,
       firstLine("SIGHUP", "10", "SM?KLPS1~PK1~") +
           "error 0 key PK2: interrupted by SIGHUP; 1 key loaded into slot "
           "PS1, slot not finished\n"},
      // The last key's pause is after the reservation too.
      {"the finish after the last key",
       Link::Unix,
       "load",
       {"keys.txt"},
       "",
       "SM?KLPS1~PK3~",
       4,
       SIGTERM,
       128 + SIGTERM,
       firstLine("SIGTERM", "10", "SM?KLPS1~PK3~") +
           "error 0 slot end: interrupted by SIGTERM; 3 keys loaded into slot "
           "PS1, slot not finished\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StandIn sm(r.link, [&r](const std::string& text) {
      if (text == r.held) std::this_thread::sleep_for(600ms);
      if (text == "SM?GL" || text == "SM?KQPA1~" || text == "SM?GAN7~") {
        return OneKey(text);
      }
      return loadModule()(text);
    });
    Workdir wd(sm.Settings(r.settings));
    wd.Write("keys.txt", kKeys);
    wd.Write("c.txt", "C1\n");
    Child child(ToolSpawn(wd, r.tool, r.args));
    ASSERT_TRUE(sm.WaitForCommands(r.signal_after, 10s));
    std::this_thread::sleep_for(100ms);  // Well inside the 600 ms wait.
    std::optional<int> status = child.Signal(r.sig, Clock::now() + 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(r.status, *status);
    EXPECT_EQ("", child.Out());
    EXPECT_EQ(r.err, StripLogPrefix(child.Err()));
    EXPECT_EQ(r.signal_after, sm.Texts().size());
  }
}

// A signal before solicit's only command: nothing goes out. The public-key
// file is a named pipe the test holds back until the signal has come.
TEST(InterruptBoundTest, BeforeSolicitsCommand) {
  StandIn sm(Link::Unix, loadModule());
  Workdir wd(sm.Settings());
  const std::string fifo = wd.path + "/pk.txt";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  Child child(ToolSpawn(wd, "solicit", {"pk.txt"}));
  ASSERT_TRUE(Eventually([&] { return sm.Clients() > 0; }));
  ASSERT_EQ(1u, sm.Clients());
  // Connected, it catches signals at once; it then waits in the open.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(child.Signal(SIGINT, Clock::now() + 300ms).has_value());
  {
    const int w = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    const std::string key = PublicKeyFile("MIIB");
    EXPECT_EQ(static_cast<ssize_t>(key.size()),
              ::write(w, key.data(), key.size()));
    ::close(w);
  }
  std::optional<int> status = child.Finish(Clock::now() + 10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(128 + SIGINT, *status);
  EXPECT_EQ("", child.Out());
  EXPECT_EQ("error can't create the request: interrupted by SIGINT\n",
            StripLogPrefix(child.Err()));
  EXPECT_TRUE(sm.Texts().empty());
}

// The line a first signal gets shows the local time of the zone TZ names,
// and comes at once, although a run that had logged nothing had not read
// the zone yet: with the module silent, "UTC+5" is five hours on.
TEST(InterruptBoundTest, FirstLineInLocalTime) {
  StandIn sm(Link::Unix, loadModule("SM?CIHC1~", 5s));
  Workdir wd(sm.Settings());
  wd.Write("c.txt", "C1\n");
  Spawn s = ToolSpawn(wd, "allowance", {"c.txt"});
  s.env = {{"TZ", "UTC-5"}};
  s.err_file = wd.path + "/err";
  Child child(s);
  ASSERT_TRUE(sm.WaitForCommands(1, 10s));
  const auto local = [] {
    const std::time_t t = std::time(nullptr) + 5 * 3600;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return fmt::format("{:04}/{:02}/{:02} {:02}:", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour);
  };
  const std::string before = local();
  EXPECT_FALSE(child.Signal(SIGINT, Clock::now() + 100ms).has_value());
  // Well before the 10 s the reply is then awaited.
  std::string err;
  EXPECT_TRUE(Eventually(
      [&] {
        err = FileText(wd.path + "/err");
        return err.ends_with("\n");
      },
      3s));
  const std::string after = local();
  std::optional<int> status = child.Signal(SIGINT, Clock::now() + 5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(128 + SIGINT, *status);
  EXPECT_EQ(firstLine("SIGINT", "10", "SM?CIHC1~"), StripLogPrefix(err));
  const std::string shown = err.substr(0, before.size());
  EXPECT_TRUE(shown == before || shown == after) << err;
}

// Started as nohup and a shell's background job start it, with SIGHUP and
// SIGINT ignored, load takes neither and finishes the slot.
TEST(InterruptBoundTest, IgnoredSignalsStayIgnored) {
  std::atomic<bool> held{false};
  StandIn sm(Link::Pty, [&held](const std::string& text) {
    if (text == "SM?KLPS1~PK2~" && !held.exchange(true)) {
      std::this_thread::sleep_for(500ms);
    }
    return loadModule()(text);
  });
  Workdir wd(sm.Settings());
  wd.Write("keys.txt", kKeys);
  Spawn s;
  s.path = "/bin/sh";
  s.args = {"sh", "-c", "trap '' HUP INT; exec \"$0\" keys.txt",
            BinDir() + "/load"};
  s.dir = wd.path;
  Child child(s);
  ASSERT_TRUE(sm.WaitForCommands(3, 10s));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(child.Signal(SIGHUP, Clock::now() + 50ms).has_value());
  std::optional<int> status = child.Signal(SIGINT, Clock::now() + 10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(0, *status);
  EXPECT_EQ("", child.Err());
  EXPECT_EQ(
      (std::vector<std::string>{"SM?KRPREQ-1~", "SM?KLPS1~PK1~",
                                "SM?KLPS1~PK2~", "SM?KLPS1~PK3~", "SM?KFPS1~"}),
      sm.Texts());
}

// SIGTERM while the tool waits for another's serial lock ends it, as it
// would any program: the signals are caught only once the link is open.
TEST(InterruptBoundTest, WhileWaitingForTheSerialLock) {
  StandIn sm(Link::Pty, OneKey);
  Workdir wd(sm.Settings());
  const int held = ::open(sm.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  Child child(ToolSpawn(wd, "inventory", {}));
  EXPECT_FALSE(child.Signal(0, Clock::now() + 500ms).has_value());
  std::optional<int> status = child.Signal(SIGTERM, Clock::now() + 10s);
  ::close(held);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(128 + SIGTERM, *status);
  EXPECT_EQ("", child.Out());
  EXPECT_TRUE(sm.Texts().empty());
}

// inventory's listing of 2,000 keys, its standard output a named pipe the
// test reads only once the listing is held up in it: a signal then leaves
// the listing whole and the status 0; a second one cuts it short, with
// status 130.
TEST(InterruptBoundTest, ListingWholeOrCutShort) {
  constexpr int kCount = 2000;
  std::vector<std::string> kq = {"ACTIVE", "PKMC", "N0", "N0", "N0", "N0"};
  for (int i = 1; i <= kCount; ++i) {
    kq.push_back(fmt::format("N{}", i));
  }
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "two signals" : "one signal");
    StandIn sm(Link::Unix, [&kq](const std::string& text) -> Answer {
      if (text == "SM?GL") return {OkReply({"PA1"})};
      if (text == "SM?KQPA1~") return {OkReply(kq)};
      return {OkReply({"PSGC123456;DKG02;KTC2;KRN1;KEN255;X;Y"})};
    });
    Workdir wd(sm.Settings());
    const std::string fifo = wd.path + "/out";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const int r = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(r, 0);
    Spawn s = ToolSpawn(wd, "inventory", {});
    s.out_file = fifo;
    s.err_file = wd.path + "/err";
    Child child(s);
    // The pipe full: the listing waits in a write.
    ASSERT_TRUE(Eventually(
        [&] {
          int queued = 0;
          return ::ioctl(r, FIONREAD, &queued) == 0 && queued >= 60000;
        },
        20s));
    EXPECT_FALSE(child.Signal(SIGINT, Clock::now() + 200ms).has_value());
    if (twice) {
      std::optional<int> status = child.Signal(SIGINT, Clock::now() + 5s);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(128 + SIGINT, *status);
      EXPECT_EQ("interrupted again by SIGINT: stopped between commands\n",
                StripLogPrefix(FileText(wd.path + "/err")));
      ::close(r);
      continue;
    }
    // Read to its end, which comes when inventory closes the pipe.
    std::string out;
    Eventually(
        [&] {
          char buf[65536];
          ssize_t n;
          while ((n = ::read(r, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
          return n == 0;
        },
        20s);
    ::close(r);
    std::optional<int> status = child.Finish(Clock::now() + 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(0, *status);
    EXPECT_EQ("", FileText(wd.path + "/err"));
    std::size_t rows = 0;
    for (char c : out)
      rows += c == '\n';
    EXPECT_EQ(static_cast<std::size_t>(kCount) + 1, rows);
  }
}

}  // namespace
}  // namespace e2e
