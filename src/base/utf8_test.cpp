/*
 * Checks the decoder against a table of good and broken sequences, then reads the encoder's output
 * back through it, so the round trip leans on the decoder the table has pinned.
 */
#include "base/utf8.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Utf8At, ValidAndInvalidSequences) {
  const struct {
    const char* name;
    std::string_view in;
    std::size_t n;  // 0: no valid sequence.
    char32_t r;
  } cases[] = {
      {"empty", "", 0, 0},
      {"ASCII", "A\xC3", 1, 'A'},
      {"two bytes", "\xC3\xA9x", 2, 0xE9},
      {"three bytes", "\xE2\x80\xAE", 3, 0x202E},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"highest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"overlong two", "\xC1\xBF", 0, 0},
      {"overlong three", "\xE0\x9F\xBF", 0, 0},
      {"overlong four", "\xF0\x8F\xBF\xBF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"stray continuation", "\x80", 0, 0},
      {"cut short", "\xE2\x80", 0, 0},
      {"bad continuation", "\xE2\x80\x41", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t r = 0;
    EXPECT_EQ(c.n, Utf8At(c.in, r)) << c.name;
    // For a refused sequence r is not compared, since the decoder may store partial bits before it
    // returns 0.
    if (c.n > 0) {
      EXPECT_EQ(static_cast<std::uint32_t>(c.r), static_cast<std::uint32_t>(r))
          << c.name;
    }
  }
}

TEST(AppendUtf8, RoundTripsAtEveryLengthBound) {
  // Both sides of each change in length, such as 0x7FF and 0x800, and the two neighbours of the
  // surrogate gap, whose inside the decoder refuses.
  for (std::uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u,
                           0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string out;
    AppendUtf8(out, cp);
    char32_t r = 0;
    EXPECT_EQ(out.size(), Utf8At(out, r)) << cp;
    EXPECT_EQ(cp, static_cast<std::uint32_t>(r)) << cp;
  }
}

}  // namespace
}  // namespace base
