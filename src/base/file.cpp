#include "base/file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <expected>
#include <utility>

#include "base/fd.hpp"

namespace base {

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(SysError("open " + path, errno, ErrorKind::Open));
  std::string content;
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(SysError("read " + path, errno, ErrorKind::Read));
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - content.size()) {
      Error e = Errorf("read {}: larger than {} bytes", path, limit);
      e.kind = ErrorKind::TooLarge;
      return std::unexpected(std::move(e));
    }
    content.append(buf.data(), static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace base
