#include "base/file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <expected>
#include <utility>

namespace base {

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(SysError("open " + path, errno, ErrorKind::Open));
  std::string content;
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;  // close() may overwrite errno.
      ::close(fd);
      return std::unexpected(SysError("read " + path, saved, ErrorKind::Read));
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - content.size()) {
      ::close(fd);
      Error e = Errorf("read {}: larger than {} bytes", path, limit);
      e.kind = ErrorKind::TooLarge;
      return std::unexpected(std::move(e));
    }
    content.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

Result<std::string> ReadInput(const std::string& path) {
  Result<std::string> text = ReadFile(path);
  if (text) return text;
  const Error& err = text.error();
  if (err.kind == ErrorKind::Open) {
    return std::unexpected(
        Wrapf(err, "failed to open file \"{}\": {}", path, err.Text()));
  }
  return std::unexpected(
      Wrapf(err, "error reading file {}: {}", path, err.Text()));
}

}  // namespace base
