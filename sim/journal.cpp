/*
 * Opens an append-only file, formats one line per command and writes it out. OpenJournal gives the
 * caller a raw descriptor to own; AppendJournal takes it back for each write and uses the path for
 * error texts alone. JournalLine touches no file, it just builds the text to append.
 */
#include "journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <optional>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/quote.hpp"

namespace sim {

namespace {

base::Error notRegular(const std::string& path) {
  return base::Errorf(
      "--journal {}: not a regular file; give a file, new or existing", path);
}

}  // namespace

base::Result<int> OpenJournal(const std::string& path) {
  // Not blocking: a FIFO without a reader must not hold the start up.
  base::Fd fd(::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW |
                         O_NONBLOCK | O_NOCTTY,
                     0600));
  struct stat st {};
  if (!fd) {
    // Saved at once, as the lstat below may overwrite errno. That lstat looks for a clearer
    // reason: a FIFO without a reader fails to open with ENXIO and is reported as not a regular
    // file.
    int err = errno;
    bool there = ::lstat(path.c_str(), &st) == 0;
    if (there && S_ISLNK(st.st_mode)) {
      return std::unexpected(base::Errorf(
          "--journal {}: a symbolic link; give the file itself", path));
    }
    if (there && !S_ISREG(st.st_mode)) return std::unexpected(notRegular(path));
    return std::unexpected(base::SysError("open " + path, err));
  }
  // Asks the open descriptor, not the path, which may name another file by now. A FIFO that has a
  // reader opens without error and is refused here.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(notRegular(path));
  }
  // O_NONBLOCK was for the open alone.
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd.Release();
}

std::optional<base::Error> AppendJournal(int fd, const std::string& path,
                                         std::string_view line) {
  if (int err = base::WriteAll(fd, line); err != 0) {
    return base::SysError("journal " + path + ": write", err);
  }
  return std::nullopt;
}

std::string JournalLine(std::chrono::system_clock::time_point at,
                        std::string_view listener, int status,
                        std::string_view text) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                at.time_since_epoch())
                .count();
  // 1706745599123456 us splits into second 1706745599, which is 2024-01-31T23:59:59Z, and the
  // fraction 123456.
  time_t sec = static_cast<time_t>(us / 1000000);
  struct tm tm {};
  ::gmtime_r(&sec, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {:02} {}\n",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, us % 1000000, listener, status,
                     base::Quote(text));
}

}  // namespace sim
