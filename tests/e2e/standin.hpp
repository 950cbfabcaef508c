#pragma once
// A module stand-in for the end-to-end tests: it listens on a Unix socket,
// TCP on 127.0.0.1 or a pseudo-terminal, records every command with its
// raw bytes and arrival time, and answers from a script; and the replies
// such a script sends. The stand-in is deliberately dumb: it knows framing,
// not the module.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

enum class Link { Unix, Tcp, Pty };
const char* LinkName(Link link);
// Shows a Link by its name in test output (GoogleTest finds it by ADL).
void PrintTo(Link link, std::ostream* os);

// What the stand-in does for one command.
struct Answer {
  std::string bytes;    // Reply text (framed for network links unless raw).
  bool raw = false;     // Send `bytes` exactly as given, no frame.
  bool hangup = false;  // Close the connection after sending `bytes`.
  // Sent `pause` after `bytes` (framed likewise), before the next command
  // is read: a reply sent again, or one nobody asked for.
  std::string again{};
  std::chrono::milliseconds pause{0};
};

// A command as the stand-in received it.
struct Received {
  std::string text;  // Command text, checksum and line end taken off.
  std::string raw;   // Every byte of it as it arrived (frame or line).
  std::chrono::steady_clock::time_point at;
};

using Script = std::function<Answer(const std::string& text)>;

// A module stand-in on one link; serves one client after another until
// destroyed. A command whose checksum (or, in a frame, whose header or
// length) is wrong fails the test. The script runs on the stand-in's own
// thread, one command at a time; it may sleep to hold a reply back.
// Unix and Tcp: each connection is one client; `hangup` closes it. Pty:
// the stand-in keeps the slave open itself, so clients come and go without
// the link ever closing; `hangup` does nothing there, and bytes a client
// leaves unread stay in the line for the next one.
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
  // Pty: puts `bytes` into the line now, unasked, as a reply meant for an
  // earlier client would be, and waits (at most 5 s) until they are there
  // to be read. Called from the test's thread.
  void Unasked(const std::string& bytes) const;
  // Every command received so far, in order.
  std::vector<Received> Commands() const;
  // The command texts received so far, in order.
  std::vector<std::string> Texts() const;
  // Waits until at least `n` commands have been received or `limit` has
  // passed; true when they have.
  bool WaitForCommands(std::size_t n, std::chrono::milliseconds limit) const;
  // Connections made so far (Unix and Tcp; always 0 on a Pty). A tool that
  // connected and left at once may still sit in the listen queue: this
  // waits (at most 2 s) for such connections to be accepted and counted.
  std::size_t Clients() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A success reply with the given fields: "ABCDE00", the fields joined by
// "~", then "~", the CRC of everything before that "~" in four upper-case
// hex digits, and a carriage return. No fields gives "ABCDE00~XXXX\r".
std::string OkReply(const std::vector<std::string>& fields);
// A reply with status `status` (two characters) and no fields:
// "ABCDE" + status + "~" + CRC + "\r".
std::string StatusReply(const std::string& status);

// The reply a module sends to command `cmd`: "SM!" and the command's two
// letters ("SM!??" for no command), `status` (two digits), the fields
// joined by "~", then "~", the CRC-16 of all before it and a carriage
// return.
std::string ModuleReply(const std::string& cmd, const std::string& status,
                        const std::vector<std::string>& fields = {});

}  // namespace e2e
