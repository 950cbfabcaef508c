#include "journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <expected>

#include <fmt/format.h>

#include "base/quote.hpp"

namespace sim {

base::Result<int> OpenJournal(const std::string& path) {
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) return fd;
  int err = errno;
  struct stat st {};
  if (err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return std::unexpected(base::Errorf(
        "--journal {}: a symbolic link; give the file itself", path));
  }
  return std::unexpected(base::SysError("open " + path, err));
}

std::string JournalLine(std::chrono::system_clock::time_point at,
                        std::string_view listener, int status,
                        std::string_view text) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                at.time_since_epoch())
                .count();
  time_t sec = static_cast<time_t>(us / 1000000);
  struct tm tm {};
  ::gmtime_r(&sec, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {:02} {}\n",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, us % 1000000, listener, status,
                     base::Quote(text));
}

}  // namespace sim
