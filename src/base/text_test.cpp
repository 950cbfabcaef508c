/*
 * Checks trimming and splitting against tables of input and expected result, and number reading
 * with single calls, including blank text and malformed bytes.
 */
#include "base/text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(TrimSpace, BothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\u00A0x\u3000", "x"},  // Unicode spaces.
      {"\u2028\u205Fy\u0085", "y"},
      {"\xC2x\xA0", "\xC2x\xA0"},          // Stray bytes are no space.
      {"\xEF\xBB\xBFz", "\xEF\xBB\xBFz"},  // Nor is a byte-order mark.
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(want, TrimSpace(in)) << in;
  }
}

TEST(Fields, SplitsAtRunsOfSpace) {
  // The last case joins a two-byte and a one-byte space in a single run, with space at both ends,
  // where no empty word may appear.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {" \t ", {}},
      {"north south", {"north", "south"}},
      {"\ta\u00A0 b\n\nc ", {"a", "b", "c"}},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(want, Fields(in)) << in;
  }
}

TEST(ParseInt32, ReadsBareText) {
  EXPECT_EQ(0, ParseInt32(""));
  EXPECT_EQ(-5, ParseInt32("-5"));
  EXPECT_EQ(0, ParseInt32("+0"));
  // One bad character voids the digits before it.
  EXPECT_EQ(0, ParseInt32("1x"));
}

}  // namespace
}  // namespace base
