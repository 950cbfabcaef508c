#pragma once
// End-to-end test support: a scratch working directory with its own
// etc/tally.toml, a runner that starts a real program there and returns
// what it printed and its exit status, and a module stand-in that listens
// on a Unix socket, TCP on 127.0.0.1 or a pseudo-terminal, records every
// command with its raw bytes and arrival time, and answers from a script.
// The stand-in is deliberately dumb: it knows framing, not the module.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// Directory of the built programs (build/bin).
std::string BinDir();

// A fresh temporary directory holding etc/tally.toml; removed on
// destruction.
struct Workdir {
  explicit Workdir(const std::string& toml);
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  // Writes `content` to `rel` below the directory; returns the full path.
  std::string Write(const std::string& rel, const std::string& content) const;

  std::string path;
};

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

// Standard error with each line's "YYYY/MM/DD HH:MM:SS " prefix removed;
// lines without the prefix are kept as they are.
std::string StripLogPrefix(const std::string& err);

// Replaces the settings file of `dir` by `toml`.
void WriteSettings(const Workdir& dir, const std::string& toml);

enum class Link { Unix, Tcp, Pty };
const char* LinkName(Link link);

// What the stand-in does for one command.
struct Answer {
  std::string bytes;   // Reply text (framed for network links unless raw).
  bool raw = false;    // Send `bytes` exactly as given, no frame.
  bool hangup = false; // Close the connection after sending `bytes`.
};

// A command as the stand-in received it.
struct Received {
  std::string text;  // Command text, checksum and line end taken off.
  std::string raw;   // Every byte of it as it arrived (frame or line).
  std::chrono::steady_clock::time_point at;
};

using Script = std::function<Answer(const std::string& text)>;

// A module stand-in on one link; serves one client after another until
// destroyed. A command whose checksum is wrong fails the test.
class StandIn {
 public:
  StandIn(Link link, Script script);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // The device setting that reaches this stand-in (socket path,
  // "127.0.0.1:port" or the pseudo-terminal's slave path).
  std::string Device() const;
  // The settings text `device = "<Device()>"` plus `extra` lines.
  std::string Settings(const std::string& extra = "") const;
  // Every command received so far, in order.
  std::vector<Received> Commands() const;
  // The command texts received so far, in order.
  std::vector<std::string> Texts() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A script answering every command with status 00 and the given fields:
// "ABCDE00" + fields joined by "~" + "ABCDEF" + "\r" style replies.
std::string OkReply(const std::vector<std::string>& fields);
// A reply text with status `status` (two characters) and no fields.
std::string StatusReply(const std::string& status);

}  // namespace e2e
