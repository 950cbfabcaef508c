// Network mode: a TCP or Unix-domain stream connection carrying commands
// and replies in length-prefixed frames.

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

base::Result<int> dialTCP(const std::string& addr) {
  const std::string what = "dial tcp " + addr;
  const std::size_t colon = addr.rfind(':');
  if (colon == std::string::npos) {
    return std::unexpected(base::Errorf("{}: missing port", what));
  }
  const std::string host = addr.substr(0, colon);
  const std::string port = addr.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int err = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
      err != 0) {
    return std::unexpected(
        base::Errorf("{}: lookup {}: {}", what, host, ::gai_strerror(err)));
  }
  base::Result<int> fd =
      std::unexpected(base::Errorf("{}: no address found", what));
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    fd = connectTo(ai->ai_addr, ai->ai_addrlen, what);
    if (fd) break;
  }
  ::freeaddrinfo(found);
  return fd;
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
  server = *fd;
  writer = Writer{*fd};
  reader = newReader(*fd);
}

std::string readSome(Reader& r, std::size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    base::Result<unsigned char> b = readByte(r);
    if (!b) base::Fatalf("recv error {}", b.error().Text());
    out += static_cast<char>(*b);
  }
  return out;
}

void netSend(std::string_view cmd) {
  base::Result<std::string> frame = NetFrame(cmd);
  if (!frame) {
    // Query refuses such a command before it comes here.
    base::Logf("{}", frame.error().Text());
    return;
  }
  if (env::STSDebug) {
    base::Logf("SEND {}{:04X} {}\n", cmd, crc16::ChecksumSTS(cmd), Hex(*frame));
  }
  writeAll(writer, *frame);
}

std::string netRecv() {
  std::string head = readSome(reader, 2);
  // A stray zero byte ahead of a short frame: skip it, once.
  if (head[0] == '\0' && head[1] == '\0') {
    head = head.substr(1) + readSome(reader, 1);
  }
  const std::size_t len =
      static_cast<std::size_t>(static_cast<unsigned char>(head[0])) * 256 +
      static_cast<unsigned char>(head[1]);
  if (len < kHeader.size()) {
    base::Fatalf("recv error reply length {} is shorter than its header", len);
  }
  head += readSome(reader, kHeader.size());
  std::string payload = readSome(reader, len - kHeader.size());
  if (env::STSDebug) {
    base::Logf("RECV {} {} {}\n", Hex(head), Hex(payload), payload);
  }
  return payload;
}

}  // namespace sts6
