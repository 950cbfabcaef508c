#include "base/text.hpp"

#include <cstdint>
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

TEST(AppendDecimal, Table) {
  const struct {
    std::int64_t v;
    std::size_t width;
    const char* want;
  } cases[] = {
      {0, 0, "0"},
      {42, 0, "42"},
      {-42, 0, "-42"},
      {7, 2, "07"},
      {0, 4, "0000"},
      {-1, 4, "-0001"},  // The sign stands outside the width.
      {12345, 4, "12345"},
      {999999999, 9, "999999999"},
      {1, 9, "000000001"},
      {INT64_MAX, 0, "9223372036854775807"},
      {INT64_MIN, 0, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    std::string out = "x";  // Appended, not replaced.
    AppendDecimal(out, c.v, c.width);
    EXPECT_EQ(out, std::string("x") + c.want) << c.v << " width " << c.width;
  }
}

}  // namespace
}  // namespace base
