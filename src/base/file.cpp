/*
 * Reads whole files in chunks under a size bound. ReadHead does the reading and returns an
 * oversized file's beginning as a value with over set. ReadFile turns that into an error, and
 * ReadInput rewords a failure through InputError.
 */
#include "base/file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <expected>
#include <utility>

#include "base/fd.hpp"

namespace base {

Result<Head> ReadHead(const std::string& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return std::unexpected(SysError("open " + path, errno, ErrorKind::Open));
  }
  Head head;
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(SysError("read " + path, errno, ErrorKind::Read));
    }
    if (n == 0) break;
    // The text never grows past limit, so this cannot wrap. With limit 99 and a first read of 100
    // bytes, room is 99: 99 bytes are kept and over is set. A file of exactly limit bytes ends
    // with room 0 and no error.
    const std::size_t room = limit - head.text.size();
    if (static_cast<std::size_t>(n) > room) {
      head.text.append(buf.data(), room);
      head.over = Errorf("read {}: larger than {} bytes", path, limit);
      // Errorf yields kind Other, so the kind is set afterwards.
      head.over->kind = ErrorKind::TooLarge;
      break;
    }
    head.text.append(buf.data(), static_cast<std::size_t>(n));
  }
  return head;
}

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  Result<Head> head = ReadHead(path, limit);
  if (!head) return std::unexpected(std::move(head.error()));
  if (head->over) return std::unexpected(std::move(*head->over));
  return std::move(head->text);
}

Error InputError(const std::string& path, const Error& err) {
  if (err.kind == ErrorKind::Open) {
    return Wrapf(err, "failed to open file \"{}\": {}", path, err.Text());
  }
  return Wrapf(err, "error reading file {}: {}", path, err.Text());
}

Result<std::string> ReadInput(const std::string& path) {
  Result<std::string> text = ReadFile(path);
  if (!text) return std::unexpected(InputError(path, text.error()));
  return text;
}

}  // namespace base
