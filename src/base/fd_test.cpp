#include "base/fd.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace base {
namespace {

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) >= 0;
}

// Everything `fd` holds until its writers are gone.
std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST(Fd, ClosesOnceAndOnlyWhatItOwns) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  {
    Fd a(fds[0]);
    Fd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(fds[0], b.Get());
    Fd c(fds[1]);
    c = std::move(b);  // Closes the write end c held.
    EXPECT_FALSE(isOpen(fds[1]));
    EXPECT_EQ(fds[0], c.Get());
    EXPECT_TRUE(isOpen(fds[0]));
  }
  EXPECT_FALSE(isOpen(fds[0]));

  // A move onto itself keeps the descriptor open and owned.
  int self = ::dup(STDERR_FILENO);
  ASSERT_GE(self, 0);
  {
    Fd e(self);
    Fd& same = e;  // Through a reference, as a swap or a sort does it.
    e = std::move(same);
    EXPECT_EQ(self, e.Get());
    EXPECT_TRUE(isOpen(self));
  }
  EXPECT_FALSE(isOpen(self));

  int kept = ::dup(STDERR_FILENO);
  ASSERT_GE(kept, 0);
  {
    Fd d(kept);
    EXPECT_EQ(kept, d.Release());
    EXPECT_EQ(-1, d.Release());
  }
  EXPECT_TRUE(isOpen(kept));
  ::close(kept);
}

// Data larger than one write moves whole; a failed write reports its errno
// and a closed peer of a socket is EPIPE, not a SIGPIPE that ends the test.
TEST(WriteAll, WritesEverythingOrSaysWhy) {
  const std::string big = std::string(60000, 'x') + "y";  // Within a buffer.
  const struct {
    const char* name;
    int domain;  // -1: a pipe; 0: /dev/full.
    bool close_reader;
    Via via;
    int want;
  } cases[] = {
      {"pipe", -1, false, Via::Write, 0},
      {"socket by write", AF_UNIX, false, Via::Write, 0},
      {"socket by send", AF_UNIX, false, Via::Send, 0},
      {"full device", 0, false, Via::Write, ENOSPC},
      {"socket, reader gone", AF_UNIX, true, Via::Send, EPIPE},
  };
  for (const auto& c : cases) {
    int fds[2] = {-1, -1};
    if (c.domain == 0) {
      fds[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (c.domain < 0) {
      ASSERT_EQ(0, ::pipe(fds));
    } else {
      ASSERT_EQ(0, ::socketpair(c.domain, SOCK_STREAM, 0, fds));
    }
    Fd reader(fds[0]);
    Fd writer(fds[1]);
    ASSERT_TRUE(writer) << c.name;
    if (c.close_reader) reader = Fd();
    EXPECT_EQ(c.want, WriteAll(writer.Get(), big, c.via)) << c.name;
    writer = Fd();
    if (reader) {
      EXPECT_EQ(big, drain(reader.Get())) << c.name;
    }
  }
}

// A full non-blocking descriptor stops the loop with EAGAIN, and what is
// left is exactly what did not go out.
TEST(WriteRest, KeepsWhatAFullDescriptorDidNotTake) {
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_NONBLOCK));
  Fd reader(fds[0]);
  Fd writer(fds[1]);
  std::string data(1 << 20, 'x');  // More than a pipe holds.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>('a' + i % 26);
  std::string_view rest = data;
  EXPECT_EQ(EAGAIN, WriteRest(writer.Get(), rest));
  ASSERT_FALSE(rest.empty());
  writer = Fd();
  std::string got = drain(reader.Get());
  EXPECT_EQ(data.size() - rest.size(), got.size());
  EXPECT_EQ(data, got + std::string(rest));
}

}  // namespace
}  // namespace base
