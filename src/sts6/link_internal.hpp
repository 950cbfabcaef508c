#pragma once
// The module link's process-wide state and the steps behind Connect, Send
// and Recv, exposed for tests: buffered reading and whole writes over a
// descriptor, the serial and network forms, dial and serial set-up.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sts6 {

// When a wait of the link must end: connecting, waiting for the serial
// lock, sending one command, one reply. None when the settings set no
// time-out.
struct Deadline {
  std::optional<std::chrono::steady_clock::time_point> at;
  double seconds = 0;  // The time-out it was set from.
};

// The deadline `seconds` from now (sts_timeout); none unless `seconds` is
// above 0.
Deadline deadlineIn(double seconds);

// Milliseconds left, rounded up, for poll(): -1 without a deadline, 0
// once it has passed, at most INT_MAX.
int msLeft(const Deadline& d);

// The failure of a step that outlived its deadline: `what`, then " timed
// out after 2.5s" ("reply timed out after 2.5s").
base::Error timedOut(std::string_view what, const Deadline& d);

// A buffered reader over a descriptor, 4096 bytes at a time. Bytes read
// from the descriptor beyond what a caller took stay for the next call.
struct Reader {
  int fd = -1;
  std::array<unsigned char, 4096> buf{};
  std::size_t pos = 0;  // Next unread byte in buf.
  std::size_t end = 0;  // One past the last byte in buf.
};

// Writes go straight to the descriptor, each command assembled whole.
struct Writer {
  int fd = -1;
};

// Which form Send and Recv use: none before Connect and after Close.
enum class Mode { kClosed, kSerial, kNetwork };

// The one connection. In serial mode `device` is the open device and
// `server` is -1; in network mode the other way round; writer and reader
// work over whichever is open. Close only sets the mode back to kClosed:
// the other values stay as they were, and nothing reads them once closed.
struct Link {
  Mode mode = Mode::kClosed;
  int device = -1;
  int server = -1;
  Writer writer;
  Reader reader;
  // The longest a reply of this run took, from the end of its command's
  // send to its last byte: what the grace before the run ends is made of.
  std::chrono::steady_clock::duration longest_reply{};
};

// How long the module may still send after the last reply of a run before
// the run counts as in step: twice the longest reply of the run and
// kGraceFloor, within sts_timeout when that is set, else within
// kGraceCap.
inline constexpr std::chrono::microseconds kGraceFloor{500};
inline constexpr std::chrono::seconds kGraceCap{2};
std::chrono::steady_clock::duration graceFor(
    std::chrono::steady_clock::duration longest, double sts_timeout);

// The process's link: set by serial or dial, closed by Close. A test
// forgets it by assigning a fresh record.
inline Link link;

// A link in `mode` (serial or network) over the open descriptor `fd`.
Link openLink(Mode mode, int fd);

// A reader over `fd` with an empty buffer.
Reader newReader(int fd);

// The longest serial reply without its carriage return: no real reply
// comes near it, and memory stays bounded whatever the module sends.
inline constexpr std::size_t kMaxSerialReply = std::size_t{1} << 20;

// Appends to `out` every byte up to and including the first carriage
// return, by the deadline `d`. On a failure `out` holds what was read
// before it and the error says why ("reply timed out after 2.5s"); more
// than `limit` bytes without a carriage return is a failure too.
base::Result<void> readLine(Reader& r, std::string& out, const Deadline& d = {},
                            std::size_t limit = kMaxSerialReply);

// Exactly `size` bytes by the deadline `d`. On a failure, what was read is
// lost and the error says why, as for readLine.
base::Result<std::string> readSome(Reader& r, std::size_t size,
                                   const Deadline& d = {});

// Writes all of `data`, retrying short writes, by the deadline `d` (the
// serial device must then be non-blocking; a socket needs nothing). Fails
// only when the deadline passes first: "command timed out after 2.5s".
// Other write failures are ignored, the reply's read reports them. A
// closed peer never raises SIGPIPE.
base::Result<void> writeAll(Writer& w, std::string_view data,
                            const Deadline& d = {});

// Bytes the module sent that no read has taken, without waiting: the
// buffer's and what waits on the descriptor. Empty when the link is in
// step. The view lasts until the next read.
std::string_view pendingBytes(Reader& r);

// How much of a stray reply a message shows.
inline constexpr std::size_t kShown = 64;

// `bytes` quoted; past kShown bytes only their start, then their count:
// "SM!GL00PA~..."... (1048577 bytes).
std::string Shown(std::string_view bytes);

// Serial form: the command with its CRC digits and a carriage return; the
// reply up to its carriage return. Each within sts_timeout when set. A
// failed read is logged ("read errorEOF") and returns what came, without
// the carriage return. After a reply time-out devRecv discards the late
// reply (for at most one more sts_timeout) before it returns.
base::Result<void> devSend(std::string_view cmd);
std::string devRecv();

// Network form: the command in one frame; the payload of one reply frame.
// Each within sts_timeout when set. A failed read is a fatal stop: "recv
// error EOF".
base::Result<void> netSend(std::string_view cmd);
std::string netRecv();

// Whether `device` holds an IPv4 address with a port anywhere in it
// (\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+ with ASCII digits).
bool isTCPAddress(std::string_view device);

// A connected blocking stream socket: `kind` "tcp" (split at its last
// colon into a dotted-decimal IPv4 address and a decimal port up to 65535;
// no name lookup) or "unix" (a socket path), connected by the deadline
// `d`. The error describes the failure: "dial tcp 127.0.0.1:1: Connection
// refused".
base::Result<int> openStream(std::string_view kind, const std::string& addr,
                             const Deadline& d = {});

// Connects with openStream, within sts_timeout when that is set, and opens
// the link in network mode. A failure is a fatal stop: "can't connect
// server: " and the reason.
void dial(std::string_view kind, const std::string& addr);

// Runs stty on `file` with the link's settings. The error describes the
// failure: "exec stty: No such file or directory".
base::Result<void> runStty(const std::string& file);

// Sets up the serial device `file` (stty, open, exclusive lock, stale
// input discarded) and opens the link in serial mode. A failure is a fatal
// stop naming the step: "con't lock device flock <file>: timed out after
// 2.5s".
void serial(const std::string& file);

}  // namespace sts6
