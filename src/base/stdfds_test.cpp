#include "base/stdfds.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// Whether `fd` is open on /dev/null with access mode `mode`.
bool onDevNull(int fd, int mode) {
  struct stat got {};
  struct stat null {};
  if (::fstat(fd, &got) != 0 || ::stat("/dev/null", &null) != 0) return false;
  return S_ISCHR(got.st_mode) && got.st_rdev == null.st_rdev &&
         (::fcntl(fd, F_GETFL) & O_ACCMODE) == mode;
}

// Runs in a child process: closes the descriptors in `closed`, calls
// OpenStdFds, and exits 0 when each closed one is now /dev/null with its
// mode, the open ones are untouched and the next file gets descriptor 3
// or above.
[[noreturn]] void checkInChild(const std::vector<int>& closed) {
  struct stat before[3] = {};
  for (int fd = 0; fd < 3; ++fd)
    ::fstat(fd, &before[fd]);
  for (int fd : closed)
    ::close(fd);
  OpenStdFds();
  int code = 0;
  for (int fd = 0; fd < 3; ++fd) {
    bool was_closed = false;
    for (int c : closed)
      was_closed = was_closed || c == fd;
    struct stat now {};
    if (was_closed) {
      if (!onDevNull(fd, fd == 0 ? O_RDONLY : O_WRONLY)) code |= 1 << fd;
    } else if (::fstat(fd, &now) != 0 || now.st_ino != before[fd].st_ino ||
               now.st_dev != before[fd].st_dev) {
      code |= 8 << fd;
    }
  }
  int next = ::open("/dev/null", O_RDONLY);
  if (next < 3) code |= 64;
  std::_Exit(code);
}

TEST(OpenStdFdsDeathTest, ClosedOnesOpenOnDevNull) {
  const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    EXPECT_EXIT(checkInChild(closed), testing::ExitedWithCode(0), "")
        << testing::PrintToString(closed);
  }
}

// Output to a standard output that was closed at start is lost on
// /dev/null: WriteOutput fails it as a write to a closed descriptor, and
// only standard output counts.
TEST(OpenStdFdsDeathTest, ClosedOutputFailsItsWrites) {
  const struct {
    std::vector<int> closed;
    int code;  // 0: written; 1: refused.
    const char* log;
  } cases[] = {
      {{1},
       1,
       "failed to write the listing: write standard output: Bad file "
       "descriptor"},
      {{0, 2}, 0, "^$"},
  };
  for (const auto& c : cases) {
    auto run = [&] {
      for (int fd : c.closed)
        ::close(fd);
      OpenStdFds();
      std::_Exit(WriteOutput("heading\n", "the listing") ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(c.code), c.log)
        << testing::PrintToString(c.closed);
  }
}

// Runs WriteOutput with standard output on `fd`; its result and what it
// logged.
struct Written {
  Result<void> result;
  std::string log;
};
Written writeTo(int fd, std::string_view data) {
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  testing::internal::CaptureStderr();
  Result<void> result = WriteOutput(data, "the listing");
  std::string log = testing::internal::GetCapturedStderr();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // Without the date and time in front.
  return {result, log.size() > 20 ? log.substr(20) : log};
}

TEST(WriteOutput, WritesEverything) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  std::string data(60000, 'x');  // Within the pipe's buffer.
  Written got = writeTo(fds[1], data);
  ::close(fds[1]);
  std::string read;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    read.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_TRUE(got.result);
  EXPECT_EQ("", got.log);
  EXPECT_EQ(data, read);
}

TEST(WriteOutput, FullDeviceIsLogged) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Written got = writeTo(full, "heading\n");
  ::close(full);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, ErrorKind::Logged);
  EXPECT_EQ(
      "failed to write the listing: write standard output: No space left on "
      "device\n",
      got.log);
  EXPECT_EQ(got.result.error().Text() + "\n", got.log);
}

TEST(WriteOutput, ReaderGoneIsQuiet) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, ::sigaction(SIGPIPE, &ignore, &old));
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ::close(fds[0]);
  Written got = writeTo(fds[1], "heading\n");
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, ErrorKind::Logged);
  EXPECT_EQ(got.result.error().Text(),
            "failed to write the listing: write standard output: Broken pipe");
  EXPECT_EQ("", got.log);
}

}  // namespace
}  // namespace base
