/*
 * Checks FormatReply against fixed texts, then feeds its output to ParseReply to show that both
 * agree on where the head, fields and tail lie.
 */
#include "sts6/reply.hpp"

#include <gtest/gtest.h>

#include "sts6/query.hpp"

namespace sts6 {
namespace {

// Known answers from an independent CRC-16/ARC: "SM!GL00" gives A811,
// "SM!GL00PA1~PB2" 7593, "SM!KF26" 98B3.
TEST(FormatReply, Layout) {
  EXPECT_EQ("SM!GL00~A811\r", FormatReply("SM!GL", 0));
  EXPECT_EQ("SM!GL00PA1~PB2~7593\r", FormatReply("SM!GL", 0, {"PA1", "PB2"}));
  EXPECT_EQ("SM!KF26~98B3\r", FormatReply("SM!KF", 26));
}

TEST(FormatReply, ReadsBackThroughParseReply) {
  // The empty fourth field is written as two adjacent tildes, which the split must turn back into
  // an empty string.
  const std::vector<std::string> fields = {"ACTIVE", "PKMC", "N", "", "N7"};
  Reply r = ParseReply("SM?KQPA1~", FormatReply("SM!KQ", 0, fields));
  ASSERT_TRUE(r.ok()) << r.err->Text();
  EXPECT_EQ("SM!KQ", r.res.ID);
  EXPECT_EQ(fields, r.res.Body);
  // A status other than 0 sets err, yet Status is still filled in.
  r = ParseReply("SM?KRPx~", FormatReply("SM!KR", 26));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(26, r.res.Status);
}

}  // namespace
}  // namespace sts6
