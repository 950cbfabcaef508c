/*
 * Checks that wrapping an error changes its text but keeps its kind, and that system errors end in
 * the C library's wording.
 */
#include "base/error.hpp"

#include <errno.h>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Error, WrapPutsContextInFrontAndKeepsTheKind) {
  Error root = Errorf("status code {}: {}", "1x", "invalid syntax");
  Error mid = Wrapf(root, "failed to query KEK slot: {}", root.Text());
  // Wrapf takes only the kind from its cause, so each layer passes the text beneath as an
  // argument; leaving it out would lose it from the message.
  Error top = Wrapf(mid, "error {} key {}: {}", 26, "Pabc", mid.Text());

  EXPECT_EQ(top.Text(),
            "error 26 key Pabc: failed to query KEK slot: status code 1x: "
            "invalid syntax");
  EXPECT_EQ(top.kind, ErrorKind::Other);

  Error open = SysError("open f.txt", ENOENT, ErrorKind::Open);
  Error wrapped =
      Wrapf(open, "failed to open file \"{}\": {}", "f.txt", open.Text());
  EXPECT_EQ(wrapped.kind, ErrorKind::Open);
  // A second wrap shows that Open survives more than one layer.
  EXPECT_EQ(Wrapf(wrapped, "again: {}", wrapped.Text()).kind, ErrorKind::Open);
}

TEST(Error, SysErrorNamesWhatFailed) {
  EXPECT_EQ(SysError("open /nonexistent/x", ENOENT).Text(),
            "open /nonexistent/x: No such file or directory");
  EXPECT_EQ(SysError("read", EIO).Text(), "read: Input/output error");
  EXPECT_EQ(SysError("read", EIO).kind, ErrorKind::Other);
  EXPECT_EQ(SysError("read f", EIO, ErrorKind::Read).kind, ErrorKind::Read);
}

}  // namespace
}  // namespace base
