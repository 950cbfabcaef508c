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
#include "sts6/connect.hpp"

namespace sts6 {

// When a wait of the link must end: connecting, waiting for the serial
// lock, sending one command, one reply. None when the settings set no
// time-out.
struct Deadline {
  // Moved on by moved() for a line bound, hence mutable: the readers and
  // the writer take the bound as it stands.
  mutable std::optional<std::chrono::steady_clock::time_point> at;
  double seconds = 0;  // The time-out it was set from.
  // A line bound: every byte moved puts `at` `seconds` on from then, but
  // never past `start` + `seconds` + twice the wire time of the bytes
  // moved so far at 115,200 baud (kLineBytesPerSecond).
  bool per_byte = false;
  std::chrono::steady_clock::time_point start{};
  mutable std::chrono::steady_clock::time_point last{};  // The last byte's.
  mutable std::size_t bytes = 0;
};

// The bytes a 115,200-baud line carries in a second (ten bits a byte).
inline constexpr double kLineBytesPerSecond = 11520;

// The deadline `seconds` from now (sts_timeout); none unless `seconds` is
// above 0.
Deadline deadlineIn(double seconds);

// The bound of one send or one reply: no byte for `seconds`, or the whole
// slower than `seconds` plus twice the bytes' time on a 115,200-baud line,
// is a time-out. None unless `seconds` is above 0.
Deadline lineBound(double seconds);

// `n` more bytes have gone or come within `d`.
void moved(const Deadline& d, std::size_t n);

// Milliseconds left, rounded up, for poll(): -1 without a deadline, 0
// once it has passed, at most INT_MAX.
int msLeft(const Deadline& d);

// The failure of a step that outlived its deadline: `what`, then " timed
// out after 2.5s" ("reply timed out after 2.5s"); for a line bound whose
// whole ran out, " timed out: 1200 bytes in 3.2s, ...".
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
  // send (sent_at) to its last byte: what the grace before the run ends is
  // made of.
  std::chrono::steady_clock::time_point sent_at{};
  std::chrono::steady_clock::duration longest_reply{};
};

// How long the module may still send after the last reply of a run before
// the run counts as in step: twice the longest reply of the run and
// kGraceFloor (a scheduler's wake-up), within sts_timeout when that is set, else within
// kGraceCap.
inline constexpr std::chrono::microseconds kGraceFloor{20};
inline constexpr std::chrono::seconds kGraceCap{2};
// Below this the grace's wait looks again and again rather than sleep.
inline constexpr std::chrono::microseconds kGraceSpin{100};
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

// How much of a stray reply a message shows (Shown).
inline constexpr std::size_t kShown = 64;

// On a serial line, the time the line must stay quiet after the open
// before the first command, and the longest the tool drains it for.
inline constexpr std::chrono::milliseconds kQuietWindow{50};
inline constexpr std::chrono::milliseconds kQuietCap{1000};
// After a reply time-out the line is drained until quiet for one
// sts_timeout, for at most this many.
inline constexpr double kDrainTimeouts = 3;

// Serial form: the command with its CRC digits and a carriage return; the
// reply up to its carriage return. Each bounded by lineBound(sts_timeout)
// when set. A failed read is logged ("read errorEOF") and returns what
// came, without the carriage return. After a reply time-out devRecv
// discards what the module still sends until the line has been quiet for
// one sts_timeout (for at most kDrainTimeouts of them) before it returns.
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
