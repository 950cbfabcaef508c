/*
 * Closes owned descriptors and pushes whole buffers out through write or send.
 */
#include "base/fd.hpp"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace base {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int WriteRest(int fd, std::string_view& rest, Via via) {
  while (!rest.empty()) {
    ssize_t n = via == Via::Send
                    ? ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL)
                    : ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is stuck.
    if (n <= 0) return n < 0 ? errno : EIO;
    // After a write takes 3 of 10 bytes, the next round offers the remaining 7.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int WriteAll(int fd, std::string_view data, Via via) {
  return WriteRest(fd, data, via);
}

}  // namespace base
