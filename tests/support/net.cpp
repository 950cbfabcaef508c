#include "net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace support {

namespace {

sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ADD_FAILURE() << "socket path too long: " << path;
  }
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  return addr;
}

// A stream socket of `addr`'s family bound to it, listening with `backlog`
// unless that is negative; -1 after failing the test.
int bound(const sockaddr* addr, socklen_t len, int backlog) {
  const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, addr, len) != 0 ||
      (backlog >= 0 && ::listen(fd, backlog) != 0)) {
    ADD_FAILURE() << "cannot set up a listener: " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int boundUnix(const std::string& path, int backlog) {
  const sockaddr_un addr = unixAddress(path);
  return bound(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, backlog);
}

}  // namespace

int BindUnix(const std::string& path) {
  return boundUnix(path, -1);
}

int ListenUnix(const std::string& path, int backlog) {
  return boundUnix(path, backlog);
}

int ListenLoopback(int* port, int backlog) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd =
      bound(reinterpret_cast<sockaddr*>(&addr), sizeof addr, backlog);
  socklen_t len = sizeof addr;
  if (fd >= 0) ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

int ConnectUnix(const std::string& path) {
  const sockaddr_un addr = unixAddress(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr),
                          sizeof addr) != 0) {
    ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

FullListener::FullListener(const std::string& unix_path) {
  if (unix_path.empty()) {
    int port = 0;
    fd_ = ListenLoopback(&port, 0);
    device_ = "127.0.0.1:" + std::to_string(port);
  } else {
    fd_ = ListenUnix(unix_path, 0);
    device_ = unix_path;
  }
  if (fd_ < 0) return;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  for (int i = 0; i < 3; ++i) {
    fillers_.push_back(::socket(addr.ss_family,
                                SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(fillers_.back(), reinterpret_cast<sockaddr*>(&addr), len);
  }
}

FullListener::~FullListener() {
  for (int fd : fillers_)
    ::close(fd);
  if (fd_ >= 0) ::close(fd_);
}

std::string FullListener::Received() {
  std::string got;
  int conn;
  while ((conn = ::accept4(fd_, nullptr, nullptr,
                           SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
    char buf[256];
    ssize_t n;
    while ((n = ::read(conn, buf, sizeof buf)) > 0)
      got.append(buf, static_cast<std::size_t>(n));
    ::close(conn);
  }
  return got;
}

int OpenPtyMaster(std::string* slave) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    if (master >= 0) ::close(master);
    return -1;
  }
  *slave = name;
  return master;
}

bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace support
