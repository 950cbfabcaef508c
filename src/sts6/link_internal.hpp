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
// lock, one reply. None when the settings set no time-out.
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
};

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
// before it, and the error says why: "EOF" at the end of the input, the
// system's text for a read error, "reply timed out after 2.5s", "reply
// longer than 1048576 bytes without a carriage return" once more than
// `limit` bytes have come without one.
base::Result<void> readLine(Reader& r, std::string& out, const Deadline& d = {},
                            std::size_t limit = kMaxSerialReply);

// Exactly `size` bytes by the deadline `d`. On a failure, what was read is
// lost and the error says why, as for readLine.
base::Result<std::string> readSome(Reader& r, std::size_t size,
                                   const Deadline& d = {});

// Writes all of `data`, retrying short writes; errors are ignored. A
// closed peer never raises SIGPIPE.
void writeAll(Writer& w, std::string_view data);

// Serial form: the command, its CRC digits and a carriage return; the
// reply up to and including its carriage return, within sts_timeout of
// the call when that is set. A failed read is logged
// as "read error" followed at once by the reason ("read errorEOF"), and
// what was read before it is returned, without a carriage return at its
// end (Query refuses it). With STSDebug, "SEND <line>" and "RECV <reply>"
// are logged.
void devSend(std::string_view cmd);
std::string devRecv();

// Network form: the command in one frame (a command too long for a frame
// is logged and not sent); the payload of one reply frame, within
// sts_timeout of the call when that is set. A failed read is a fatal stop,
// "recv error EOF" or "recv error reply timed out after 2.5s" for
// instance, and so is a length below 6: "recv error reply length 3 is
// shorter than its header". With
// STSDebug, the lines "SEND <text><CRC> <frame in hex>" and "RECV <length
// and header in hex> <payload in hex> <payload>" are logged.
void netSend(std::string_view cmd);
std::string netRecv();

// Whether `device` holds an IPv4 address with a port anywhere in it
// (\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+ with ASCII digits).
bool isTCPAddress(std::string_view device);

// A connected blocking stream socket: `kind` "tcp" (split at its last
// colon into a dotted-decimal IPv4 address and a decimal port up to 65535;
// no name lookup) or "unix" (a socket path), connected by the deadline
// `d`. The error describes the failure ("dial tcp 127.0.0.1:1: Connection
// refused", "dial unix /run/sm.sock: timed out after 2.5s").
base::Result<int> openStream(std::string_view kind, const std::string& addr,
                             const Deadline& d = {});

// Connects with openStream, within sts_timeout when that is set, and opens
// the link in network mode. A failure is a fatal stop: "can't connect
// server: " and the reason.
void dial(std::string_view kind, const std::string& addr);

// Runs stty on `file` with the link's settings. The error describes the
// failure ("exit status 1", "exec stty: No such file or directory").
base::Result<void> runStty(const std::string& file);

// Sets up the serial device `file`: stty, open, exclusive lock (waiting
// for another holder, within sts_timeout when that is set: "con't lock
// device flock <file>: timed out after 2.5s"), discarding input that was
// waiting before, then
// opens the link in serial mode. Each failure is a fatal stop: "can't stty
// device ", "con't open device " (open or discard) or "con't lock device
// ", then the reason and a line feed.
void serial(const std::string& file);

}  // namespace sts6
