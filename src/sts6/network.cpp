// Network mode: a TCP or Unix-domain stream connection carrying commands
// and replies in length-prefixed frames.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "crc16/crc16.hpp"
#include "env/env.hpp"
#include "sts6/frame.hpp"
#include "sts6/link_internal.hpp"
#include "sts6/query.hpp"

namespace sts6 {

namespace {

// Sets the send time-out of socket `fd` (zero: none).
bool setSendTimeout(int fd, std::chrono::microseconds wait) {
  const timeval tv{static_cast<time_t>(wait.count() / 1000000),
                   static_cast<suseconds_t>(wait.count() % 1000000)};
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Connects a new socket to `addr`, by the deadline `d`. A blocking
// connect() gives up at the socket's send time-out, with EINPROGRESS (TCP)
// or EAGAIN (a Unix-domain listener with a full backlog). The socket keeps
// no send time-out: each send waits in poll() for its own deadline.
base::Result<int> connectTo(const sockaddr* addr, socklen_t len,
                            const std::string& what, const Deadline& d) {
  using std::chrono::microseconds;
  base::Fd fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(base::SysError("socket", errno));
  if (d.at) {
    const auto left = std::chrono::ceil<microseconds>(
        *d.at - std::chrono::steady_clock::now());
    if (!setSendTimeout(fd.Get(), std::max(left, microseconds(1)))) {
      return std::unexpected(base::SysError("setsockopt " + what, errno));
    }
  }
  int rc;
  do {
    rc = ::connect(fd.Get(), addr, len);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (d.at && (errno == EINPROGRESS || errno == EAGAIN)) {
      return std::unexpected(timedOut(what + ":", d));
    }
    return std::unexpected(base::SysError(what, errno));
  }
  if (d.at && !setSendTimeout(fd.Get(), microseconds(0))) {
    return std::unexpected(base::SysError("setsockopt " + what, errno));
  }
  return fd.Release();
}

base::Result<int> dialUnix(const std::string& path, const Deadline& d) {
  const std::string what = "dial unix " + path;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return std::unexpected(
        base::Errorf("{}: socket path too long ({} bytes, at most {})", what,
                     path.size(), sizeof addr.sun_path - 1));
  }
  path.copy(addr.sun_path, path.size());
  return connectTo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, what,
                   d);
}

// The decimal port 0 to 65535, leading zeros allowed; nullopt for anything
// else, so that a port past 65535 never wraps round to another one.
std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!base::IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

base::Result<int> dialTCP(const std::string& addr, const Deadline& d) {
  const std::string what = "dial tcp " + addr;
  const std::size_t colon = addr.rfind(':');
  if (colon == std::string::npos) {
    return std::unexpected(base::Errorf("{}: missing port", what));
  }
  const std::string host = addr.substr(0, colon);
  const std::string port_text = addr.substr(colon + 1);
  // Only the strict dotted-decimal form: the resolver would read a part
  // with a leading zero as octal (010 as 8) and look any other text up in
  // the name service, neither of which the operator asked for.
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  if (host.find('\0') != std::string::npos ||
      ::inet_pton(AF_INET, host.c_str(), &sin.sin_addr) != 1) {
    return std::unexpected(
        base::Errorf("{}: host {} is not an IPv4 address", what, host));
  }
  const std::optional<std::uint16_t> port = parsePort(port_text);
  if (!port) {
    return std::unexpected(base::Errorf(
        "{}: port {} is not a number from 0 to 65535", what, port_text));
  }
  sin.sin_port = htons(*port);
  return connectTo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, what,
                   d);
}

// Exactly `size` bytes of the reply, by the deadline `d`; a failure stops
// the process.
std::string recvBytes(std::size_t size, const Deadline& d) {
  base::Result<std::string> bytes = readSome(link.reader, size, d);
  if (!bytes) base::Fatalf("recv error {}", bytes.error().Text());
  return std::move(*bytes);
}

}  // namespace

base::Result<int> openStream(std::string_view kind, const std::string& addr,
                             const Deadline& d) {
  if (kind == "unix") return dialUnix(addr, d);
  if (kind == "tcp") return dialTCP(addr, d);
  return std::unexpected(base::Errorf("dial {}: unknown kind", kind));
}

void dial(std::string_view kind, const std::string& addr) {
  base::Result<int> fd =
      openStream(kind, addr, deadlineIn(env::Config.STSTimeout));
  if (!fd) base::Fatalf("can't connect server: {}", fd.error().Text());
  link = openLink(Mode::kNetwork, *fd);
}

base::Result<void> netSend(std::string_view cmd) {
  base::Result<std::string> frame = NetFrame(cmd);
  if (!frame) {
    // Query refuses such a command before it comes here.
    base::Logf("{}", frame.error().Text());
    return {};
  }
  if (env::Config.STSDebug) {
    base::Logf("SEND {}{:04X} {}\n", Escaped(cmd), crc16::ChecksumSTS(cmd),
               Hex(*frame));
  }
  return writeAll(link.writer, *frame, lineBound(env::Config.STSTimeout));
}

std::string netRecv() {
  const Deadline d = lineBound(env::Config.STSTimeout);
  std::string head = recvBytes(2, d);
  // A stray zero byte ahead of a short frame: skip it, once.
  if (head[0] == '\0' && head[1] == '\0') {
    head = head.substr(1) + recvBytes(1, d);
  }
  const std::size_t len =
      static_cast<std::size_t>(static_cast<unsigned char>(head[0])) * 256 +
      static_cast<unsigned char>(head[1]);
  if (len < kHeader.size()) {
    base::Fatalf("recv error reply length {} is shorter than its header", len);
  }
  head += recvBytes(kHeader.size(), d);
  std::string payload = recvBytes(len - kHeader.size(), d);
  if (env::Config.STSDebug) {
    base::Logf("RECV {} {} {}\n", Hex(head), Hex(payload),
               EscapedReply(payload));
  }
  return payload;
}

}  // namespace sts6
