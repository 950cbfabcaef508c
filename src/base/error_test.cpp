#include "base/error.hpp"

#include <errno.h>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Error, WrapPutsContextInFrontAndKeepsTheKind) {
  Error root = Errorf("status code {}: {}", "1x", "invalid syntax");
  Error mid = Wrapf(root, "failed to query KEK slot");
  Error top = Wrapf(mid, "error {} key {}", 26, "Pabc");

  EXPECT_EQ(top.Text(),
            "error 26 key Pabc: failed to query KEK slot: status code 1x: "
            "invalid syntax");
  EXPECT_EQ(top.kind, ErrorKind::Report);

  Error held{"out of step with the module", ErrorKind::Stopped};
  Error wrapped = Wrapf(held, "after the last command");
  EXPECT_EQ(wrapped.Text(),
            "after the last command: out of step with the module");
  EXPECT_EQ(wrapped.kind, ErrorKind::Stopped);
  EXPECT_EQ(Wrapf(wrapped, "again").kind, ErrorKind::Stopped);
}

TEST(Error, RewordPlacesTheCauseAsTold) {
  Error held{"interrupted by SIGINT", ErrorKind::Stopped};
  Error out =
      Rewordf(held, "error 0 slot end: {}; slot not finished", held.Text());
  EXPECT_EQ(out.Text(),
            "error 0 slot end: interrupted by SIGINT; slot not finished");
  EXPECT_EQ(out.kind, ErrorKind::Stopped);
}

TEST(Error, LoggedKeepsItsMessage) {
  Error done =
      Logged("failed to write the listing: write standard output: EOF");
  EXPECT_EQ(done.kind, ErrorKind::Logged);
  EXPECT_EQ(done.Text(),
            "failed to write the listing: write standard output: EOF");
}

TEST(Error, SysErrorNamesWhatFailed) {
  EXPECT_EQ(SysError("open /nonexistent/x", ENOENT).Text(),
            "open /nonexistent/x: No such file or directory");
  EXPECT_EQ(SysError("read", EIO).Text(), "read: Input/output error");
  EXPECT_EQ(SysError("read", EIO).kind, ErrorKind::Report);
}

}  // namespace
}  // namespace base
