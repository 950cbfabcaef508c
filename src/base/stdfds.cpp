#include "base/stdfds.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/error.hpp"
#include "base/log.hpp"

namespace base {

void OpenStdFds() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Not close-on-exec: these are the standard descriptors every child
    // expects. open() takes the lowest free number, which is `fd` as the
    // ones below it are open by now; dup2 covers any surprise.
    int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) Fatalf("open /dev/null: {}", std::strerror(errno));
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool WriteOutput(std::string_view data, std::string_view what) {
  while (!data.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;  // A write that takes nothing is stuck.
      if (err != EPIPE) {
        Logf("failed to write {}: {}", what,
             SysError("write standard output", err).Text());
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace base
