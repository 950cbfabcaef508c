#pragma once
// The link's process-wide state and the steps behind Connect, Send and
// Recv, for the link's own files and its tests.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sts6/connect.hpp"

namespace sts6 {

// When a wait of the link must end; none without sts_timeout.
struct Deadline {
  // Moved on by moved() for a line bound, hence mutable.
  mutable std::optional<std::chrono::steady_clock::time_point> at;
  double seconds = 0;  // The time-out it was set from.
  // A line bound: each byte moved puts `at` `seconds` on, never past
  // `start` + `seconds` + twice the bytes' wire time at 115,200 baud.
  bool per_byte = false;
  std::chrono::steady_clock::time_point start{};
  mutable std::chrono::steady_clock::time_point last{};  // The last byte's.
  mutable std::size_t bytes = 0;
};

// The bytes a 115,200-baud line carries in a second (ten bits a byte).
inline constexpr double kLineBytesPerSecond = 11520;

// The deadline `seconds` from now, and the line bound of one send or
// reply; none unless `seconds` is above 0.
Deadline deadlineIn(double seconds);
Deadline lineBound(double seconds);

// `n` more bytes have gone or come within `d`.
void moved(const Deadline& d, std::size_t n);

// Milliseconds left for poll(), rounded up: -1 without a deadline.
int msLeft(const Deadline& d);

// "reply timed out after 2.5s" for `what` "reply"; for a line bound whose
// whole ran out, "reply timed out: 1200 bytes in 3.2s, ...".
base::Error timedOut(std::string_view what, const Deadline& d);

// A buffered reader: bytes beyond what a caller took stay for the next.
struct Reader {
  int fd = -1;
  std::array<unsigned char, 4096> buf{};
  std::size_t pos = 0;  // Next unread byte in buf.
  std::size_t end = 0;  // One past the last byte in buf.
};

struct Writer {
  int fd = -1;
};

// Which form Send and Recv use: none before Connect and after Close.
enum class Mode { kClosed, kSerial, kNetwork };

// The one connection: `device` in serial mode, `server` in network mode,
// the writer and reader over it. Close sets only the mode back.
struct Link {
  Mode mode = Mode::kClosed;
  int device = -1;
  int server = -1;
  Writer writer;
  Reader reader;
  // The longest reply of the run, from the end of its send (sent_at) to
  // its last byte: what LastInStep's grace is made of.
  std::chrono::steady_clock::time_point sent_at{};
  std::chrono::steady_clock::duration longest_reply{};
};

// LastInStep's grace: twice the longest reply and kGraceFloor, within
// sts_timeout when set and within kGraceCap.
inline constexpr std::chrono::microseconds kGraceFloor{20};
inline constexpr std::chrono::seconds kGraceCap{2};
// Below this the grace's wait looks again and again rather than sleep.
inline constexpr std::chrono::microseconds kGraceSpin{100};
std::chrono::steady_clock::duration graceFor(
    std::chrono::steady_clock::duration longest, double sts_timeout);

// The process's link; a test forgets it by assigning a fresh record.
inline Link link;

Link openLink(Mode mode, int fd);
Reader newReader(int fd);

// The longest serial reply: memory stays bounded whatever comes.
inline constexpr std::size_t kMaxSerialReply = std::size_t{1} << 20;

// Appends to `out` the bytes through the first carriage return, by `d`.
// On a failure (also past `limit` bytes) `out` holds what came.
base::Result<void> readLine(Reader& r, std::string& out, const Deadline& d = {},
                            std::size_t limit = kMaxSerialReply);

// Exactly `size` bytes by `d`.
base::Result<std::string> readSome(Reader& r, std::size_t size,
                                   const Deadline& d = {});

// Writes all of `data` by `d` (a serial device must then be
// non-blocking), never raising SIGPIPE. Fails only on the deadline:
// "command timed out after 2.5s"; the reply's read meets other failures.
base::Result<void> writeAll(Writer& w, std::string_view data,
                            const Deadline& d = {});

// Bytes sent that no read has taken, buffered or waiting, without
// waiting. The view lasts until the next read.
std::string_view pendingBytes(Reader& r);

// How much of a stray reply a message shows (Shown).
inline constexpr std::size_t kShown = 64;

// A serial line is drained after the open until quiet for kQuietWindow
// (for at most kQuietCap), and after a reply time-out until quiet for one
// sts_timeout (for at most kDrainTimeouts of them).
inline constexpr std::chrono::milliseconds kQuietWindow{50};
inline constexpr std::chrono::milliseconds kQuietCap{1000};
inline constexpr double kDrainTimeouts = 3;

// Send and Recv on a serial line and on a socket.
base::Result<void> devSend(std::string_view cmd);
std::string devRecv();
base::Result<void> netSend(std::string_view cmd);
std::string netRecv();

// Whether `device` holds an IPv4 address with a port anywhere in it
// (\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+ with ASCII digits).
bool isTCPAddress(std::string_view device);

// A connected stream socket: `kind` "tcp" (a dotted-decimal IPv4 address,
// a colon and a port; no name lookup) or "unix" (a path), by `d`. Fails as
// "dial tcp 127.0.0.1:1: Connection refused".
base::Result<int> openStream(std::string_view kind, const std::string& addr,
                             const Deadline& d = {});

// openStream within sts_timeout, then the link in network mode. A failure
// is a fatal stop: "can't connect server: " and the reason.
void dial(std::string_view kind, const std::string& addr);

// stty on `file` with the link's settings: "exec stty: No such file or
// directory".
base::Result<void> runStty(const std::string& file);

// stty, open, exclusive lock and drain of `file`, then the link in serial
// mode. A failure is a fatal stop: "con't lock device flock <file>: timed
// out after 2.5s".
void serial(const std::string& file);

}  // namespace sts6
