#pragma once
// End-to-end test support: a scratch working directory with its own
// etc/tally.toml; a child process that a test starts, feeds and reaps; a
// runner that starts a real program that way and returns what it printed
// and its exit status; smsim run in the background; and, from
// standin.hpp, a module stand-in on each kind of link.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/testing.hpp"
#include "inventory/inventory.hpp"
#include "standin.hpp"
#include "tests/support/net.hpp"

namespace e2e {

// Directory of the built programs (build/bin).
std::string BinDir();

// A fresh temporary directory holding etc/tally.toml; removed on
// destruction. `path` and Write are base::TempDir's.
struct Workdir : base::TempDir {
  explicit Workdir(const std::string& toml);
};

// Environment variables set for one run, over the inherited environment:
// {"PATH", "/some/dir"} replaces PATH for that program (and what it starts).
using Env = std::vector<std::pair<std::string, std::string>>;

// How to start a program.
struct Spawn {
  std::string path;               // The program file.
  std::vector<std::string> args;  // Argument 0 first.
  std::string dir;                // Working directory.
  Env env;                        // Over the inherited environment.
  // Standard input: these bytes, then its end; /dev/null when unset.
  std::optional<std::string> input;
  // Standard output and error go to these files when set (for a program
  // left running while the test goes on); else Finish collects them.
  std::string out_file;
  std::string err_file;
};

// Standard descriptors of a run other than the default (no standard input,
// pipes for standard output and error), for faults of the environment.
struct Stdio {
  std::vector<int> closed;  // Any of 0, 1 and 2: closed when it starts.
  // Pipe: captured in Run. Full: /dev/full. Gone: a pipe whose reading end
  // is closed before the program starts. Run::out or Run::err stays empty
  // for the last two. Short (standard output only): a file that takes
  // `room` bytes and refuses the rest, by a file size limit on the program
  // (a write past it fails with "File too large"); Run::out holds what it
  // took.
  enum class Out { Pipe, Full, Gone, Short };
  Out out = Out::Pipe;
  Out err = Out::Pipe;
  std::size_t room = 0;
};

// A program started by a test, in a process group of its own, with no
// descriptor of the test process but its standard three. When the Child
// goes, the program is killed and reaped if it still runs, and whatever
// else still runs in its process group is killed too.
class Child {
 public:
  // Starts it, with the standard descriptors of `stdio` in place of the
  // output pipes where it says so; a failure to start fails the test, and
  // Started() is false.
  explicit Child(const Spawn& spawn, const Stdio& stdio = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // Feeds the input, collects the output until the program closes it, and
  // reaps the program, all by `deadline`. Its exit status (128 + signal
  // when a signal ended it), or nullopt when it was still running then.
  std::optional<int> Finish(std::chrono::steady_clock::time_point deadline);
  // The exit status once it has ended (reaped then); nullopt while it runs.
  std::optional<int> Poll();
  // Sends `sig` and waits for the end until `deadline`; as Finish.
  std::optional<int> Signal(int sig,
                            std::chrono::steady_clock::time_point deadline);
  // Kills the whole process group and reaps it; its exit status.
  int Kill();

  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }

 private:
  void feed();       // Writes what the program's input can take.
  void readShort();  // Standard output from the Short file, once ended.

  pid_t pid_ = -1;
  std::optional<int> status_;
  int in_ = -1;  // Our ends of the program's standard input, output, error.
  int out_fd_ = -1;
  int err_fd_ = -1;
  int short_fd_ = -1;  // The Short file of standard output, to read back.
  std::string input_;
  std::string out_;
  std::string err_;
};

// How to start build/bin/<tool> with `args` in `wd` (argument 0 is the
// tool's name), for a Child the test signals or feeds while it runs.
Spawn ToolSpawn(const Workdir& wd, const std::string& tool,
                const std::vector<std::string>& args);

using support::OpenPtyMaster;

// Inside a TEST body the bare name `Run` is testing::Test::Run, a member
// function: write `e2e::Run run = RunTool(...)` there.
struct Run {
  std::string out;  // Standard output.
  std::string err;  // Standard error, as written.
  int status = -1;  // Exit status; 128 + signal when killed.
};

// Runs build/bin/<program> with `args` in `dir` (argument 0 is the program
// name as given), no standard input, and waits at most `limit`; a program
// still running then is killed and the test fails.
Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args = {},
            std::chrono::milliseconds limit = std::chrono::seconds(20));

// RunTool with `env` added to (or replacing parts of) the environment.
Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args,
            std::chrono::milliseconds limit, const Env& env);

// RunTool with the standard descriptors of `stdio`.
Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args,
            std::chrono::milliseconds limit, const Env& env,
            const Stdio& stdio);

// Standard error with each line's "YYYY/MM/DD HH:MM:SS " prefix removed;
// lines without the prefix are kept as they are.
std::string StripLogPrefix(const std::string& err);

// Replaces the settings file of `dir` by `toml`.
void WriteSettings(const Workdir& dir, const std::string& toml);

// The whole content of `path`; empty when it cannot be read.
std::string FileText(const std::string& path);

// Whether anything (a dangling link too) stands at `path`.
bool PathExists(const std::string& path);

// `lf` with a carriage return put before every line feed.
std::string CrLf(const std::string& lf);

using support::Eventually;

// Each tool and the usage line it writes for a wrong command line.
struct ToolUsage {
  const char* tool;
  const char* usage;
};
inline constexpr ToolUsage kUsages[] = {
    {"inventory", "usage: inventory\n"},
    {"solicit", "usage: solicit public-key.txt\n"},
    {"load", "usage: load vkload-resp.txt\n"},
    {"allowance", "usage: allowance transactions.txt\n"},
};

// The rows inventory lists under its heading (inventory::kHeading) for the
// keys of examples/keys.ini, and the rows examples/vkload-resp.txt adds.
inline const std::string kExampleRows =
    "1, 123456, 4, 2, 1, 255, \"1993-01-01 00:00:00 +0000 UTC\"\n"
    "2, 123456, 6, 1, 2, 255, \"2014-01-01 00:00:00 +0000 UTC\"\n"
    "3, 600727, 6, 3, 1, 255, \"2014-01-01 00:00:00 +0000 UTC\"\n";
inline const std::string kLoadedRows =
    "11, 123456, 6, 2, 3, 255, \"2014-01-01 00:00:00 +0000 UTC\"\n"
    "12, 600727, 6, 1, 3, 255, \"2014-01-01 00:00:00 +0000 UTC\"\n";

// smsim running in the background, stopped when this goes. The start
// waits (ten seconds at most) until smsim's log says "ready: " or smsim
// has ended, whichever comes first; Ready() says which.
class Smsim {
 public:
  // build/bin/smsim with `args` in `dir`, its standard output in
  // <dir>/smsim.out and its log (standard error) in `log`, <dir>/smsim.log
  // when empty.
  Smsim(const std::string& dir, const std::vector<std::string>& args,
        const std::string& log = "");
  // smsim started as `spawn` says (through a shell that sets a limit
  // first, say), its log in spawn.err_file.
  explicit Smsim(const Spawn& spawn);
  ~Smsim() { Stop(); }
  Smsim(const Smsim&) = delete;
  Smsim& operator=(const Smsim&) = delete;

  bool Ready() const { return ready_; }
  // Sends `sig` and waits ten seconds at most for the end, then kills (a
  // test failure). The exit status, 128 + signal when it died of one.
  int Stop(int sig = SIGTERM);
  // Waits at most `limit` for smsim to end; its exit status, or nullopt.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  std::string Log() const { return FileText(log_); }
  std::string Out() const { return FileText(out_); }
  // "127.0.0.1:<port>" of its TCP listener, from the log (a test failure
  // and the empty text when there is none).
  std::string TcpDevice() const;

  // The device setting SmsimOn wrote for it; empty otherwise.
  std::string device;

 private:
  std::string log_;
  std::string out_;
  Child child_;
  bool ready_ = false;
};

// The examples folder of the source tree.
inline const std::string kExamples =
    std::string(TALLY_SOURCE_DIR) + "/examples";

// smsim with one listener of kind `link` (<w>/sm.sock, 127.0.0.1 on a port
// of its choosing, or the link <w>/pty) and then the options `extra`; the
// settings of `w` are rewritten to reach it, followed by `settings_extra`.
// A start that fails fails the test.
std::unique_ptr<Smsim> SmsimOn(Link link, const Workdir& w,
                               const std::vector<std::string>& extra,
                               const std::string& settings_extra = "");

}  // namespace e2e
