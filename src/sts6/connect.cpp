#include "sts6/connect.hpp"

#include <errno.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/log.hpp"
#include "sts6/link_internal.hpp"

namespace sts6 {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits from `i` on, at least `lo` and at most `hi` of them; returns the
// position after them, or npos.
std::size_t digits(std::string_view s, std::size_t i, std::size_t lo,
                   std::size_t hi) {
  std::size_t n = 0;
  while (i + n < s.size() && n < hi && isDigit(s[i + n])) {
    ++n;
  }
  return n >= lo ? i + n : std::string_view::npos;
}

// Whether the pattern matches at `i`. Backtracking over shorter digit runs
// is never needed: a run stopped early is followed by a digit, which no
// "." or ":" can match.
bool tcpAt(std::string_view s, std::size_t i) {
  for (int part = 0; part < 4; ++part) {
    i = digits(s, i, 1, 3);
    if (i == std::string_view::npos || i >= s.size()) return false;
    if (s[i] != (part < 3 ? '.' : ':')) return false;
    ++i;
  }
  return digits(s, i, 1, std::string_view::npos) != std::string_view::npos;
}

}  // namespace

Reader newReader(int fd) {
  Reader r;
  r.fd = fd;
  return r;
}

base::Result<unsigned char> readByte(Reader& r) {
  while (r.pos == r.end) {
    ssize_t n = ::read(r.fd, r.buf.data(), r.buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::Errorf("{}", std::strerror(errno)));
    if (n == 0) return std::unexpected(base::Errorf("EOF"));
    r.pos = 0;
    r.end = static_cast<std::size_t>(n);
  }
  return r.buf[r.pos++];
}

base::Result<void> readUntil(Reader& r, unsigned char delim, std::string& out) {
  for (;;) {
    base::Result<unsigned char> b = readByte(r);
    if (!b) return std::unexpected(b.error());
    out += static_cast<char>(*b);
    if (*b == delim) return {};
  }
}

void writeAll(Writer& w, std::string_view data) {
  bool socket = true;
  while (!data.empty()) {
    // send() spares the tool a SIGPIPE from a closed peer; a serial device
    // is no socket and takes write().
    ssize_t n = socket ? ::send(w.fd, data.data(), data.size(), MSG_NOSIGNAL)
                       : ::write(w.fd, data.data(), data.size());
    if (n < 0 && errno == ENOTSOCK && socket) {
      socket = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool isTCPAddress(std::string_view device) {
  for (std::size_t i = 0; i < device.size(); ++i) {
    if (tcpAt(device, i)) return true;
  }
  return false;
}

void Connect(const std::string& device_text) {
  if (isTCPAddress(device_text)) {
    dial("tcp", device_text);
    return;
  }
  struct stat st {};
  // A path cut short at a NUL byte would name some other file.
  if (device_text.find('\0') != std::string::npos ||
      ::stat(device_text.c_str(), &st) != 0) {
    base::Fatalf("expected serial device or unix domain socket {}",
                 device_text);
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    serial(device_text);
  } else if (S_ISSOCK(st.st_mode)) {
    dial("unix", device_text);
  } else {
    base::Fatalf("expected serial device or unix domain socket {}",
                 device_text);
  }
}

void Close() {
  // The handles stay named, so the mode is kept, but writer and reader
  // lose their descriptor: a use after Close fails instead of reaching a
  // descriptor number the system has handed out again.
  if (writer.fd < 0) return;
  if (device >= 0) {
    int rc;
    do {
      rc = ::flock(device, LOCK_UN);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) base::Fatalf("unlock err: {}\n", std::strerror(errno));
    ::close(device);
  }
  if (server >= 0) ::close(server);
  writer.fd = -1;
  reader = newReader(-1);
}

void Send(std::string_view cmd) {
  if (device >= 0) {
    devSend(cmd);
  } else {
    netSend(cmd);
  }
}

std::string Recv() {
  return device >= 0 ? devRecv() : netRecv();
}

}  // namespace sts6
