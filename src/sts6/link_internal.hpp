#pragma once
// The module link's process-wide state and the steps behind Connect, Send
// and Recv, exposed for tests: buffered reading and whole writes over a
// descriptor, the serial and network forms, dial and serial set-up.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sts6 {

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

// The open serial device, or -1. Serial mode holds exactly when it is set.
inline int device = -1;
// The open stream connection (TCP or Unix-domain), or -1.
inline int server = -1;
// Over whichever of device or server is open; -1 again after Close.
inline Writer writer;
inline Reader reader;

// A reader over `fd` with an empty buffer.
Reader newReader(int fd);

// The next byte. The error describes the failure: "EOF" at the end of the
// input, the system's text for a read error.
base::Result<unsigned char> readByte(Reader& r);

// Appends to `out` every byte up to and including the first `delim`. On a
// failure `out` holds what was read before it and the error describes it
// as readByte does.
base::Result<void> readUntil(Reader& r, unsigned char delim, std::string& out);

// Exactly `size` bytes, taken one at a time. A byte that cannot be read
// is a fatal stop: "recv error %s".
std::string readSome(Reader& r, std::size_t size);

// Writes all of `data`, retrying short writes; errors are ignored. A
// closed peer never raises SIGPIPE.
void writeAll(Writer& w, std::string_view data);

// Serial form: the command, its CRC digits and a carriage return; the
// reply up to and including its carriage return ("read error..." logged
// on a failure, and what was read returned). Debug lines with STSDebug.
void devSend(std::string_view cmd);
std::string devRecv();

// Network form: the command in one frame (a command too long for a frame
// is logged and not sent); the payload of one reply frame. A failed read
// or a length below 6 is a fatal stop. Debug lines with STSDebug.
void netSend(std::string_view cmd);
std::string netRecv();

// Whether `device` holds an IPv4 address with a port anywhere in it
// (\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+ with ASCII digits).
bool isTCPAddress(std::string_view device);

// A connected blocking stream socket: `kind` "tcp" (split at its last
// colon into a dotted-decimal IPv4 address and a decimal port up to 65535;
// no name lookup) or "unix" (a socket path). The error describes the
// failure ("dial tcp 127.0.0.1:1: Connection refused").
base::Result<int> openStream(std::string_view kind, const std::string& addr);

// Connects with openStream and sets server, writer and reader. A failure
// is a fatal stop: "can't connect server: %s".
void dial(std::string_view kind, const std::string& addr);

// Runs stty on `file` with the link's settings. The error describes the
// failure ("exit status 1", "exec stty: No such file or directory").
base::Result<void> runStty(const std::string& file);

// Sets up the serial device `file`: stty, open, exclusive lock (waiting
// for another holder), then sets device, writer and reader. Each failure
// is a fatal stop with its own message.
void serial(const std::string& file);

}  // namespace sts6
