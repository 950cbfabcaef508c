/*
 * Checks the armored block writer and reader, first apart and then against each other. The
 * writer's output is compared byte for byte, with bodies on both sides of the 64-byte line limit.
 * The reader gets hand-written texts, since it accepts more than the writer produces: bare LF,
 * blank or indented lines, and a missing end line. The round trip then feeds prArmor's block
 * straight to rdArmor.
 */
#include "solicit/armor.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace solicit {
namespace {

// n bytes of printable, non-space text that shows where a cut falls.
std::string body(std::size_t n) {
  static const std::string kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
  std::string s;
  // As 7 and 64 share no factor, each full run of 64 bytes uses every character once. The i / 64
  // term shifts the next run by one: byte 0 is '0' but byte 64 is '1' (448 + 1, modulo 64), so a
  // swapped or repeated line changes the text.
  for (std::size_t i = 0; i < n; ++i)
    s += kAlphabet[(i * 7 + i / 64) % 64];
  return s;
}

TEST(PrArmor, SmallBlockByteExact) {
  EXPECT_EQ("--STS:VKLOAD.REQ.1 BEGINS--\r\nab c\r\n--STS:VKLOAD.REQ.1 ENDS--",
            prArmor("VKLOAD.REQ.1", "ab c"));
  EXPECT_EQ("--STS:T BEGINS--\r\n\r\n--STS:T ENDS--", prArmor("T", ""));
}

TEST(PrArmor, CutsIntoLinesOf64) {
  const struct {
    std::size_t size;
    std::vector<std::size_t> lines;
  } cases[] = {
      {0, {0}},      {1, {1}},        {63, {63}},      {64, {64}},
      {65, {64, 1}}, {100, {64, 36}}, {128, {64, 64}}, {129, {64, 64, 1}},
  };
  for (const auto& c : cases) {
    std::string b = body(c.size);
    std::string want = "--STS:PK BEGINS--\r\n";
    std::size_t at = 0;
    for (std::size_t n : c.lines) {
      want += b.substr(at, n) + "\r\n";
      at += n;
    }
    // Checks the row itself: its line lengths must add up to the body size, or the expected block
    // would not cover the whole body.
    ASSERT_EQ(c.size, at);
    want += "--STS:PK ENDS--";
    EXPECT_EQ(want, prArmor("PK", b)) << c.size;
  }
}

TEST(RdArmor, Bodies) {
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"empty text", "", ""},
      {"LF", "--STS:PUB BEGINS--\nabc\ndef\n--STS:PUB ENDS--\n", "abcdef"},
      {"CR LF", "--STS:PUB BEGINS--\r\nabc\r\ndef\r\n--STS:PUB ENDS--\r\n",
       "abcdef"},
      {"begin line only", "--STS:PUB BEGINS--", ""},
      {"no end line", "--STS:PUB BEGINS--\nabc\ndef", "abcdef"},
      {"indented end line is body",
       "--STS:X BEGINS--\nabc\n --STS:X ENDS--\ndef\n--STS:X ENDS--",
       "abc--STS:X ENDS--def"},
      {"text after the end line",
       "--STS:X BEGINS--\nabc\n--STS:X ENDS--\n--STS:Y BEGINS--\nzzz\n", "abc"},
      {"any --STS: line ends the body", "--STS:X BEGINS--\nab\n--STS:\ncd",
       "ab"},
      {"text before the begin line", "junk\n--STS:X BEGINS--\nabc\n", ""},
      {"blank first line", "\n--STS:X BEGINS--\nabc\n", ""},
      {"byte-order mark", "\xEF\xBB\xBF--STS:X BEGINS--\nabc\n", ""},
      {"begin line without BEGINS--", "--STS:X BEGIN\nabc\n", ""},
      {"begin line lower case", "--sts:X BEGINS--\nabc\n", ""},
      {"white space around the begin line", " \t--STS:X BEGINS--  \r\nabc\n",
       "abc"},
      {"bare begin line", "--STS:BEGINS--\nabc", "abc"},
      {"blank lines in the body",
       "--STS:X BEGINS--\n\nab\n   \n\r\n\tcd\n--STS:X ENDS--", "abcd"},
      {"spaces inside lines stay",
       "--STS:X BEGINS--\n  a b  \n\tc  d\t\n--STS:X ENDS--", "a bc  d"},
      {"Unicode spaces at the ends",
       "--STS:X BEGINS--\xC2\xA0\n\xE3\x80\x80"
       "ab\xE2\x80\x89\n"
       "\xC2\x85"
       "cd\xE2\x80\xA8\n",
       "abcd"},
      {"Unicode spaces and other characters inside stay",
       "--STS:X BEGINS--\na\xC2\xA0"
       "b\xC3\xA9\n",
       "a\xC2\xA0"
       "b\xC3\xA9"},
      {"stray bytes are not spaces",
       "--STS:X BEGINS--\n\x85"
       "ab\xC2\n",
       "\x85"
       "ab\xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, rdArmor(c.text)) << c.name;
  }
}

TEST(Armor, RoundTrip) {
  for (std::size_t n : {0, 1, 63, 64, 65, 100, 128, 300}) {
    std::string b = body(n);
    EXPECT_EQ(b, rdArmor(prArmor("VKLOAD.REQ.1", b))) << n;
  }
  // Spaces inside pieces survive; only the ends of lines are trimmed.
  std::string spaced = "a b" + std::string(70, 'x') + "c  d";
  // The text is 77 bytes long and the cut after byte 64 falls inside the run of x, so no space
  // touches a line end. A space next to the cut would be trimmed by rdArmor and lost.
  EXPECT_EQ(spaced, rdArmor(prArmor("T", spaced)));
}

}  // namespace
}  // namespace solicit
