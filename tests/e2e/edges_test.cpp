// Where the tools meet files and terminals: key files as editors save them,
// standard output that is closed, and module replies that carry terminal
// control sequences.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "crc16/crc16.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A key file that begins with a UTF-8 byte-order mark gives the same keys
// to inventory's simulator_init as to smsim --keys, which serves them.
TEST(Edges, KeyFileWithByteOrderMark) {
  Workdir w("");
  // The mark goes right before the first header, as a file without the
  // example's opening comment has it.
  std::string keys = FileText(kExamples + "/keys.ini");
  keys.erase(0, keys.find("\n[") + 1);
  const std::string ini = w.Write("bom.ini", "\xEF\xBB\xBF" + keys);
  const std::string sock = w.path + "/sm.sock";
  Smsim sim(w.path, {"--unix", sock, "--keys", ini});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  WriteSettings(w, fmt::format("device = \"{}\"\n", sock));
  e2e::Run wire = RunTool(w.path, "inventory");
  WriteSettings(
      w, fmt::format("device = \"{}\"\nsimulator_init = \"{}\"\n", sock, ini));
  e2e::Run local = RunTool(w.path, "inventory");
  const std::string want = inventory::kHeading + kExampleRows;
  EXPECT_EQ(0, wire.status) << wire.err;
  EXPECT_EQ(want, wire.out);
  EXPECT_EQ(0, local.status) << local.err;
  EXPECT_EQ(want, local.out);
  EXPECT_EQ(0, sim.Stop());
}

// A module whose replies carry terminal control sequences (a retitle, a
// screen clear, a C1 CSI) never reaches the operator's terminal with them:
// error and debug lines show them escaped, and solicit prints no request
// that holds one.
TEST(Edges, ControlSequencesInReplies) {
  const std::string kPublicKey =
      "--STS:PUBLIC.KEY BEGINS--\nMIIB\n--STS:PUBLIC.KEY ENDS--\n";
  const std::string kSolicit = "SM?KCPMIIB~";
  // Status "\x1b[" is two non-digits: an undefined error. No module
  // builder makes such a reply, so it is framed here.
  const std::string gl_text =
      "SM!GL\x1b[2J\x1b]0;owned\x07\xc2\x9b"
      "31m";
  const std::string gl =
      fmt::format("{}~{:04X}\r", gl_text, crc16::ChecksumSTS(gl_text));
  const std::string gl_shown =
      "SM!GL\\x1b[2J\\x1b]0;owned\\x07\\xc2\\x9b31m" +
      gl.substr(gl.size() - 6);  // "~" CRC "\r" as they are.
  const std::string kc_error = ModuleReply(kSolicit, "26", {"P\x1b[2J"});
  const std::string kc_ok =
      ModuleReply(kSolicit, "00", {"PKMC", "PREQ\x1b[2J"});
  const struct {
    const char* name;
    Link link;
    const char* tool;
    std::string settings;
    std::string reply;
    int status;
    std::string err;  // Without the log prefix; its end only if not whole.
    bool whole = true;
  } cases[] = {
      {"undefined error", Link::Unix, "inventory", "", gl, 2,
       "failed to query all KEK slots: undefined error: \\x1b[: " + gl_shown +
           "\n"},
      {"debug lines", Link::Pty, "inventory", "sts_debug = true", gl, 2,
       "SEND SM?GL6991\nRECV " + gl_shown +
           "\nfailed to query all KEK slots: undefined error: \\x1b[: " +
           gl_shown + "\n"},
      // The frame's bytes in hex, then its text.
      {"debug frames", Link::Tcp, "inventory", "sts_debug = true", gl, 2,
       " " + gl_shown +
           "\nfailed to query all KEK slots: undefined error: \\x1b[: " +
           gl_shown + "\n",
       false},
      {"error status", Link::Tcp, "solicit", "", kc_error, 1,
       "error can't create the request: 26\n" + kSolicit +
           "\nSM!KC26P\\x1b[2J" + kc_error.substr(kc_error.size() - 6) + "\n"},
      {"request", Link::Unix, "solicit", "", kc_ok, 1,
       "error can't create the request: the request field of the reply to "
       "SM?KC holds characters outside the printable-string alphabet "
       "(space to \"}\"): \"SM!KC00PKMC~PREQ\\x1b[2J" +
           kc_ok.substr(kc_ok.size() - 6, 5) + "\\r\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = c.reply;
    StandIn sm(c.link, [reply](const std::string&) { return Answer{reply}; });
    Workdir dir(sm.Settings(c.settings));
    dir.Write("pk.txt", kPublicKey);
    const bool solicit = std::string(c.tool) == "solicit";
    e2e::Run run = RunTool(dir.path, c.tool,
                           solicit ? std::vector<std::string>{"pk.txt"}
                                   : std::vector<std::string>{});
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.out);
    const std::string err = StripLogPrefix(run.err);
    if (c.whole) {
      EXPECT_EQ(c.err, err);
    } else {
      EXPECT_TRUE(err.ends_with(c.err)) << err;
    }
    EXPECT_EQ(std::string::npos, run.err.find_first_of("\x1b\x07\x9b"));
  }
}

// Runs build/bin/<program> in `dir`, standard error to <dir>/err, and
// returns its peak resident memory in KiB; a run that takes more than a
// minute is killed and fails the test.
long peakKiB(const std::string& dir, const std::string& program) {
  const std::string path = BinDir() + "/" + program;
  const std::string err = dir + "/err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int log = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || log < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(log, 2);
    ::execl(path.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  for (;;) {
    int status = 0;
    struct rusage use {};
    const pid_t done = ::wait4(pid, &status, WNOHANG, &use);
    if (done == pid) return use.ru_maxrss;
    if (done < 0 || Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &use);
      ADD_FAILURE() << program << " did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Whatever the settings file holds, a tool's memory stays bounded: the
// worst shape known (dotted keys in inline tables, each part a table of its
// own) at exactly the size bound is read, a far larger one refused unread.
TEST(Edges, SettingsFileBoundedInMemory) {
  const std::string head = "device = '/nonexistent/sm.sock'\nx = [";
  auto fill = [&](std::size_t size) {
    std::string text = head;
    const std::string unit = "{a.b.c.d.e.f.g.h.i.j=1},";
    while (text.size() + unit.size() + 2 <= size)
      text += unit;
    text.append(size - 2 - text.size(), ' ');
    return text + "]\n";
  };
  Workdir w("");
  const struct {
    std::size_t size;
    std::string err;  // Without the log prefix.
  } cases[] = {
      {16384,
       "expected serial device or unix domain socket "
       "/nonexistent/sm.sock\n"},
      {16 << 20, "failed to read in the config file: read " + w.path +
                     "/etc/tally.toml: larger than 16384 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    WriteSettings(w, fill(c.size));
    const long peak = peakKiB(w.path, "inventory");
    EXPECT_GT(peak, 0);
#ifndef __SANITIZE_ADDRESS__  // Its shadow memory counts too.
    EXPECT_LT(peak, 64 * 1024);
#endif
    EXPECT_EQ(c.err, StripLogPrefix(FileText(w.path + "/err")));
  }
}

}  // namespace
}  // namespace e2e
