#include "base/stdfds.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/error.hpp"
#include "base/fd.hpp"
#include "base/log.hpp"

namespace base {
namespace {

// Standard output was closed when the process started: /dev/null stands in
// for it so that nothing else takes descriptor 1, but output written there
// is lost, and a tool must not call that a success.
bool stdout_closed = false;

Result<void> failed(std::string_view what, int err) {
  Error logged =
      Logged(fmt::format("failed to write {}: {}", what,
                         SysError("write standard output", err).Text()));
  if (err != EPIPE) Log(logged.Text());
  return std::unexpected(std::move(logged));
}

}  // namespace

void OpenStdFds() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_closed = true;
    // Not close-on-exec: these are the standard descriptors every child
    // expects. open() takes the lowest free number, which is `fd` as the
    // ones below it are open by now; dup2 covers any surprise.
    Fd null(::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
    if (!null) Fatalf("open /dev/null: {}", std::strerror(errno));
    if (null.Get() == fd) {
      null.Release();
    } else {
      ::dup2(null.Get(), fd);
    }
  }
}

Result<void> WriteOutput(std::string_view data, std::string_view what) {
  if (stdout_closed) return failed(what, EBADF);
  if (int err = WriteAll(STDOUT_FILENO, data); err != 0) {
    return failed(what, err);
  }
  return {};
}

}  // namespace base
