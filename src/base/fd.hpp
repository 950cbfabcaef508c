#pragma once
// Descriptors: an owner that closes one when it goes out of scope, and the
// loop that writes a whole buffer to one.

#include <string_view>

namespace base {

// Owns one descriptor (or none: -1) and closes it in its destructor.
// Move-only; Release hands the descriptor on and leaves none behind.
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

// How bytes go out: write(2), or send(2) with MSG_NOSIGNAL for a socket,
// so that a closed peer is the error EPIPE rather than a SIGPIPE.
enum class Via : unsigned char { Write, Send };

// Writes `rest` to `fd`, dropping from its front what went out and
// retrying short and interrupted writes, until it is empty or a write
// fails. Returns 0 when all went out, else the failed write's errno
// (EAGAIN from a full non-blocking descriptor; EIO for a write that took
// nothing), with `rest` holding what is still to go.
int WriteRest(int fd, std::string_view& rest, Via via = Via::Write);

// WriteRest for a whole buffer: 0 or the errno, as there. Callers with no
// one to tell (the log) ignore the result.
int WriteAll(int fd, std::string_view data, Via via = Via::Write);

}  // namespace base
