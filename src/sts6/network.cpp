// Network mode: a TCP or Unix-domain stream connection carrying commands
// and replies in length-prefixed frames.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/log.hpp"
#include "crc16/crc16.hpp"
#include "env/env.hpp"
#include "sts6/frame.hpp"
#include "sts6/link_internal.hpp"

namespace sts6 {

namespace {

base::Result<int> connectTo(const sockaddr* addr, socklen_t len,
                            const std::string& what) {
  int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(base::SysError("socket", errno));
  int rc;
  do {
    rc = ::connect(fd, addr, len);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int saved = errno;  // close() may overwrite errno.
    ::close(fd);
    return std::unexpected(base::SysError(what, saved));
  }
  return fd;
}

base::Result<int> dialUnix(const std::string& path) {
  const std::string what = "dial unix " + path;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return std::unexpected(
        base::Errorf("{}: socket path too long ({} bytes, at most {})", what,
                     path.size(), sizeof addr.sun_path - 1));
  }
  path.copy(addr.sun_path, path.size());
  return connectTo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, what);
}

// The decimal port 0 to 65535, leading zeros allowed; nullopt for anything
// else, so that a port past 65535 never wraps round to another one.
std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

base::Result<int> dialTCP(const std::string& addr) {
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
  return connectTo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, what);
}

// Exactly `size` bytes of the reply; a failure stops the process.
std::string recvBytes(std::size_t size) {
  base::Result<std::string> bytes = readSome(link.reader, size);
  if (!bytes) base::Fatalf("recv error {}", bytes.error().Text());
  return std::move(*bytes);
}

}  // namespace

base::Result<int> openStream(std::string_view kind, const std::string& addr) {
  if (kind == "unix") return dialUnix(addr);
  if (kind == "tcp") return dialTCP(addr);
  return std::unexpected(base::Errorf("dial {}: unknown kind", kind));
}

void dial(std::string_view kind, const std::string& addr) {
  base::Result<int> fd = openStream(kind, addr);
  if (!fd) base::Fatalf("can't connect server: {}", fd.error().Text());
  link = openLink(Mode::kNetwork, *fd);
}

void netSend(std::string_view cmd) {
  base::Result<std::string> frame = NetFrame(cmd);
  if (!frame) {
    // Query refuses such a command before it comes here.
    base::Logf("{}", frame.error().Text());
    return;
  }
  if (env::Config.STSDebug) {
    base::Logf("SEND {}{:04X} {}\n", cmd, crc16::ChecksumSTS(cmd), Hex(*frame));
  }
  writeAll(link.writer, *frame);
}

std::string netRecv() {
  std::string head = recvBytes(2);
  // A stray zero byte ahead of a short frame: skip it, once.
  if (head[0] == '\0' && head[1] == '\0') {
    head = head.substr(1) + recvBytes(1);
  }
  const std::size_t len =
      static_cast<std::size_t>(static_cast<unsigned char>(head[0])) * 256 +
      static_cast<unsigned char>(head[1]);
  if (len < kHeader.size()) {
    base::Fatalf("recv error reply length {} is shorter than its header", len);
  }
  head += recvBytes(kHeader.size());
  std::string payload = recvBytes(len - kHeader.size());
  if (env::Config.STSDebug) {
    base::Logf("RECV {} {} {}\n", Hex(head), Hex(payload), payload);
  }
  return payload;
}

}  // namespace sts6
