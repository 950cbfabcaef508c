#include "sts6/connect.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/interrupt.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "sts6/link_internal.hpp"

namespace sts6 {

namespace {

// Digits from `i` on, at least `lo` and at most `hi` of them; returns the
// position after them, or npos.
std::size_t digits(std::string_view s, std::size_t i, std::size_t lo,
                   std::size_t hi) {
  std::size_t n = 0;
  while (i + n < s.size() && n < hi && base::IsDigit(s[i + n])) {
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

// Waits for `events` on `fd` until the deadline `d` (for ever without
// one); the time-out error names `what`.
base::Result<void> await(int fd, short events, const Deadline& d,
                         std::string_view what) {
  for (;;) {
    base::HeedInterrupts();  // One that came before the wait.
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, msLeft(d));
    if (ready < 0 && errno == EINTR) {
      base::HeedInterrupts();
      continue;
    }
    if (ready < 0) {
      return std::unexpected(base::Errorf("{}", std::strerror(errno)));
    }
    if (ready > 0) return {};
    // poll() waits at most INT_MAX milliseconds at a time.
    if (std::chrono::steady_clock::now() < *d.at) continue;
    return std::unexpected(timedOut(what, d));
  }
}

// Refills the buffer once it is empty, waiting no longer than `d`. With a
// deadline the descriptor may be non-blocking, so a read that finds
// nothing waits again; without one such a read fails.
base::Result<void> fill(Reader& r, const Deadline& d) {
  for (;;) {
    if (d.at) {
      if (base::Result<void> ready = await(r.fd, POLLIN, d, "reply"); !ready) {
        return ready;
      }
    }
    // A signal ends the wait (it is caught without SA_RESTART), so that
    // the line of an interrupt the handler could not write is written now.
    ssize_t n = ::read(r.fd, r.buf.data(), r.buf.size());
    if (n < 0 && errno == EINTR) {
      base::HeedInterrupts();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && d.at) continue;
    if (n < 0) return std::unexpected(base::Errorf("{}", std::strerror(errno)));
    if (n == 0) return std::unexpected(base::Errorf("EOF"));
    r.pos = 0;
    r.end = static_cast<std::size_t>(n);
    moved(d, r.end);
    return {};
  }
}

}  // namespace

Deadline deadlineIn(double seconds) {
  if (!(seconds > 0)) return {};
  // Past some thirty years the bound is no bound, and the clock's range
  // is safe.
  const std::chrono::duration<double> wait(std::min(seconds, 1e9));
  return Deadline{
      std::chrono::steady_clock::now() +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait),
      seconds};
}

Deadline lineBound(double seconds) {
  Deadline d = deadlineIn(seconds);
  if (!d.at) return d;
  d.per_byte = true;
  d.start = d.last = std::chrono::steady_clock::now();
  return d;
}

namespace {

std::chrono::steady_clock::time_point wholeBound(const Deadline& d) {
  const double wire = 2 * static_cast<double>(d.bytes) / kLineBytesPerSecond;
  return d.start +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(std::min(d.seconds + wire, 1e9)));
}

}  // namespace

void moved(const Deadline& d, std::size_t n) {
  if (!d.per_byte || n == 0) return;
  d.bytes += n;
  d.last = std::chrono::steady_clock::now();
  d.at = std::min(deadlineIn(d.seconds).at.value(), wholeBound(d));
}

int msLeft(const Deadline& d) {
  if (!d.at) return -1;
  const auto left = *d.at - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const double ms =
      std::ceil(std::chrono::duration<double, std::milli>(left).count());
  return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

base::Error timedOut(std::string_view what, const Deadline& d) {
  const auto now = std::chrono::steady_clock::now();
  // The whole ran out while bytes were still coming or going; a line idle
  // for most of the time-out is told as idle.
  if (d.per_byte && d.bytes > 0 &&
      now - d.last < std::chrono::duration<double>(d.seconds / 2)) {
    return base::Errorf(
        "{} timed out: {} bytes in {:.1f}s, slower than {}s and twice their "
        "time on a 115200-baud line",
        what, d.bytes, std::chrono::duration<double>(now - d.start).count(),
        d.seconds);
  }
  return base::Errorf("{} timed out after {}s", what, d.seconds);
}

Link openLink(Mode mode, int fd) {
  Link l;
  l.mode = mode;
  (mode == Mode::kSerial ? l.device : l.server) = fd;
  l.writer = Writer{fd};
  l.reader = newReader(fd);
  return l;
}

Reader newReader(int fd) {
  Reader r;
  r.fd = fd;
  return r;
}

base::Result<void> readLine(Reader& r, std::string& out, const Deadline& d,
                            std::size_t limit) {
  for (;;) {
    if (r.pos == r.end) {
      if (base::Result<void> filled = fill(r, d); !filled) return filled;
    }
    const unsigned char* start = r.buf.data() + r.pos;
    // One byte past the limit shows that the line is too long.
    const std::size_t room = limit + 1 - std::min(out.size(), limit);
    const std::size_t avail = std::min(r.end - r.pos, room);
    const auto* cr =
        static_cast<const unsigned char*>(std::memchr(start, '\r', avail));
    const std::size_t take =
        cr == nullptr ? avail : static_cast<std::size_t>(cr - start) + 1;
    out.append(reinterpret_cast<const char*>(start), take);
    r.pos += take;
    if (cr != nullptr) return {};
    if (out.size() > limit) {
      return std::unexpected(base::Errorf(
          "reply longer than {} bytes without a carriage return", limit));
    }
  }
}

base::Result<std::string> readSome(Reader& r, std::size_t size,
                                   const Deadline& d) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    if (r.pos == r.end) {
      if (base::Result<void> filled = fill(r, d); !filled) {
        return std::unexpected(filled.error());
      }
    }
    const std::size_t take = std::min(size - got, r.end - r.pos);
    std::memcpy(out.data() + got, r.buf.data() + r.pos, take);
    got += take;
    r.pos += take;
  }
  return out;
}

base::Result<void> writeAll(Writer& w, std::string_view data,
                            const Deadline& d) {
  bool socket = true;
  // With a deadline no call may block: a socket is sent to without
  // waiting, and the serial device is then open non-blocking.
  const int flags = MSG_NOSIGNAL | (d.at ? MSG_DONTWAIT : 0);
  while (!data.empty()) {
    // send() spares the tool a SIGPIPE from a closed peer; a serial device
    // is no socket and takes write().
    ssize_t n = socket ? ::send(w.fd, data.data(), data.size(), flags)
                       : ::write(w.fd, data.data(), data.size());
    if (n < 0 && errno == ENOTSOCK && socket) {
      socket = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (base::Result<void> ready = await(w.fd, POLLOUT, d, "command");
          !ready) {
        return ready;
      }
      continue;
    }
    if (n <= 0) return {};
    data.remove_prefix(static_cast<std::size_t>(n));
    moved(d, static_cast<std::size_t>(n));
  }
  return {};
}

std::string_view pendingBytes(Reader& r) {
  // A byte alone may be the network link's lone zero: what follows it on
  // the descriptor counts too.
  if (r.end - r.pos <= 1) {
    if (r.pos > 0) {
      std::memmove(r.buf.data(), r.buf.data() + r.pos, r.end - r.pos);
      r.end -= r.pos;
      r.pos = 0;
    }
    pollfd p{r.fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A hang-up or an error is left for the next read to report.
    if (ready > 0 && (p.revents & POLLIN) != 0) {
      ssize_t n;
      do {
        n = ::read(r.fd, r.buf.data() + r.end, r.buf.size() - r.end);
      } while (n < 0 && errno == EINTR);
      if (n > 0) r.end += static_cast<std::size_t>(n);
    }
  }
  return {reinterpret_cast<const char*>(r.buf.data() + r.pos), r.end - r.pos};
}

std::string Shown(std::string_view bytes) {
  if (bytes.size() <= kShown) return base::Quote(bytes);
  return fmt::format("{}... ({} bytes)", base::Quote(bytes.substr(0, kShown)),
                     bytes.size());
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

bool Framed() {
  return link.mode == Mode::kNetwork;
}

void Close() {
  if (link.mode == Mode::kClosed) return;
  if (link.mode == Mode::kSerial) {
    int rc;
    do {
      rc = ::flock(link.device, LOCK_UN);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) base::Fatalf("unlock err: {}\n", std::strerror(errno));
    ::close(link.device);
  } else {
    ::close(link.server);
  }
  // Everything else stays as it was; Send and Recv go by the mode and
  // never reach the closed descriptor, whose number the system may hand
  // out again.
  link.mode = Mode::kClosed;
}

base::Result<void> Send(std::string_view cmd) {
  base::Result<void> sent;
  switch (link.mode) {
    case Mode::kSerial:
      sent = devSend(cmd);
      break;
    case Mode::kNetwork:
      sent = netSend(cmd);
      break;
    case Mode::kClosed:
      break;  // Nowhere to send; Recv then stops.
  }
  link.sent_at = std::chrono::steady_clock::now();
  return sent;
}

std::string Recv() {
  std::string reply;
  switch (link.mode) {
    case Mode::kSerial:
      reply = devRecv();
      break;
    case Mode::kNetwork:
      reply = netRecv();
      break;
    case Mode::kClosed:
      base::Fatalf("recv error link not open");
  }
  link.longest_reply = std::max(
      link.longest_reply, std::chrono::steady_clock::now() - link.sent_at);
  return reply;
}

}  // namespace sts6
