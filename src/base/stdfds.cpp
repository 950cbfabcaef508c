#include "base/stdfds.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/error.hpp"
#include "base/log.hpp"

namespace base {
namespace {

// Standard output was closed when the process started: /dev/null stands in
// for it so that nothing else takes descriptor 1, but output written there
// is lost, and a tool must not call that a success.
bool stdout_closed = false;

bool failed(std::string_view what, int err) {
  if (err != EPIPE) {
    Logf("failed to write {}: {}", what,
         SysError("write standard output", err).Text());
  }
  return false;
}

}  // namespace

void OpenStdFds() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_closed = true;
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
  if (stdout_closed) return failed(what, EBADF);
  while (!data.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is stuck.
    if (n <= 0) return failed(what, n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace base
