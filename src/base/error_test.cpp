#include "base/error.hpp"

#include <errno.h>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Error, WrapKeepsCauseAndPutsContextInFront) {
  Error root = Errorf("status code {}: {}", "1x", "invalid syntax");
  Error mid = Wrapf(root, "failed to query KEK slot: {}", root.Text());
  Error top = Wrapf(mid, "error {} key {}: {}", 26, "Pabc", mid.Text());

  EXPECT_EQ(top.Text(),
            "error 26 key Pabc: failed to query KEK slot: status code 1x: "
            "invalid syntax");
  ASSERT_NE(top.cause, nullptr);
  EXPECT_EQ(top.cause->Text(), mid.Text());
  EXPECT_EQ(&top.Root(), top.cause->cause.get());
  EXPECT_EQ(top.Root().Text(), "status code 1x: invalid syntax");
  EXPECT_EQ(root.cause, nullptr);
  EXPECT_EQ(&root.Root(), &root);
}

TEST(Error, SysErrorNamesWhatFailed) {
  EXPECT_EQ(SysError("open /nonexistent/x", ENOENT).Text(),
            "open /nonexistent/x: No such file or directory");
  EXPECT_EQ(SysError("read", EIO).Text(), "read: Input/output error");
  EXPECT_EQ(SysError("read", EIO).cause, nullptr);
}

}  // namespace
}  // namespace base
