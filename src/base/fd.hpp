#pragma once
// Descriptors: an owner that closes one, and the loop that writes a whole
// buffer to one.

#include <string_view>

namespace base {

// Owns one descriptor, or none (-1), and closes it in its destructor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // The descriptor, no longer owned; -1 when none was.
  int Release();

 private:
  int fd_ = -1;
};

// write(2), or send(2) with MSG_NOSIGNAL, so that a socket's closed peer
// is the error EPIPE rather than a SIGPIPE.
enum class Via : unsigned char { Write, Send };

// Writes `rest` to `fd`, retrying short and interrupted writes. Returns 0
// when all went out, else the errno (EIO for a write that took nothing),
// with `rest` holding what is still to go.
int WriteRest(int fd, std::string_view& rest, Via via = Via::Write);

// WriteRest for a whole buffer: 0 or the errno.
int WriteAll(int fd, std::string_view data, Via via = Via::Write);

}  // namespace base
