/*
 * Checks the text-field functions against tables of inputs and expected results, going from the
 * encoders to the readers. The PrStr filter table also drives KeptSize, so the count and the
 * encoding cannot drift apart. PrStrWhole's accepted cases are compared with PrStr's own output,
 * which makes them only as good as the PrStr tests. The tests share no state and open no link, so
 * they can run in any order.
 */
#include "sts6/ptvd.hpp"

#include <gtest/gtest.h>

namespace sts6 {
namespace {

TEST(PrInt, Decimal) {
  // The lowest value is written as a subtraction because 2147483648 does not fit an int. Its text,
  // 12 bytes with the letter, exactly fills PrInt's buffer.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "N0"},
      {42, "N42"},
      {-42, "N-42"},
      {2147483647, "N2147483647"},
      {-2147483647 - 1, "N-2147483648"},
  };
  for (const auto& [i, want] : cases) {
    EXPECT_EQ(want, PrInt(i)) << i;
  }
}

TEST(PrStr, Filters) {
  // The filter keeps bytes 32 to 125, so "}" stays and "~" (126), which separates the fields of a
  // reply, goes. Literals are split after some hex escapes because a following "b" or "c" would be
  // read as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"", "P"},
      {"a~b", "Pab"},
      {"a\tb", "Pab"},
      {"a\nb", "Pab"},
      {"a\rb", "Pab"},
      {"{|}", "P{|}"},
      {"x\x7Fy", "Pxy"},
      {" !}", "P !}"},
      {std::string("a\0b", 3), "Pab"},
      // A two-byte letter (e with acute accent) goes as a whole.
      {"caf\xC3\xA9s", "Pcafs"},
      // Three- and four-byte characters too.
      {"a\xE2\x82\xAC"
       "b\xF0\x9F\x98\x80"
       "c",
       "Pabc"},
      // A lone byte of 128 or more goes by itself, the letter after stays.
      {"a\x80"
       "b\xC3"
       "c\xFF",
       "Pabc"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(want, PrStr(in)) << in;
    // The letter "P" is not counted by KeptSize, hence the 1 taken off. This holds only for inputs
    // too short to be cut.
    EXPECT_EQ(want.size() - 1, KeptSize(in)) << in;
  }
}

TEST(PrStr, CutsOutputAt65535Bytes) {
  const std::string a(65534, 'A');
  struct Case {
    std::string in;
    std::string want;
  };
  // The limit applies to the output, letter included. With 65533 letters and "~B", the output
  // stands at 65534 bytes, "~" adds nothing and "B" takes the last place.
  const Case cases[] = {
      {std::string(70000, 'A'), "P" + a},
      {a, "P" + a},
      {std::string(65533, 'A'), "P" + std::string(65533, 'A')},
      {a + std::string(1000, '~'), "P" + a},
      {std::string(65533, 'A') + "~B", "P" + std::string(65533, 'A') + "B"},
      // Dropped characters do not count towards the cut.
      {std::string(10, '\xC3') + a + "B", "P" + a},
  };
  for (const auto& [in, want] : cases) {
    const std::string got = PrStr(in);
    EXPECT_EQ(want.size(), got.size()) << in.size();
    EXPECT_EQ(want, got) << in.size();
  }
}

TEST(PrStrWhole, RefusesWhatWouldBeCutOrCannotBeSent) {
  const std::string a(65534, 'A');
  const std::string field = "too long for a field: ";
  const std::string frame = "too long for a network frame: ";
  // With `network` the frame's limit always governs, since even a `rest` of 0 gives 0 + 1 + 65534,
  // more than 65524. A `rest` of 6 leaves 65524 - 6 - 1 = 65517 characters; one of 70000 leaves 0,
  // where a plain unsigned subtraction would wrap round.
  const struct {
    const char* name;
    std::string in;
    bool network;
    std::size_t rest;
    std::string err;  // Empty: PrStr(in) is the result.
  } cases[] = {
      {"empty", "", false, 0, ""},
      {"longest field", a, false, 6, ""},
      {"one over", a + "B", false, 6,
       field + "65535 characters after encoding, at most 65534"},
      // Counted after encoding: dropped characters do not count.
      {"one over before encoding", a + "\t", false, 0, ""},
      {"UTF-8 dropped whole", a + "\xC3\xA9~", false, 0, ""},
      {"far over", std::string(70000, 'A'), false, 0,
       field + "70000 characters after encoding, at most 65534"},
      // A frame carries 65,524 bytes of command: "SM?KC", the field, "~".
      {"longest in a frame", std::string(65517, 'A'), true, 6, ""},
      {"one over a frame", std::string(65518, 'A') + "\t", true, 6,
       frame + "65518 characters after encoding, at most 65517"},
      {"longest field over a network", a, true, 6,
       frame + "65534 characters after encoding, at most 65517"},
      {"frame bound without other text", std::string(65524, 'A'), true, 0,
       frame + "65524 characters after encoding, at most 65523"},
      {"no room at all", "A", true, 70000,
       frame + "1 characters after encoding, at most 0"},
  };
  for (const auto& c : cases) {
    base::Result<std::string> got = PrStrWhole(c.in, c.network, c.rest);
    if (c.err.empty()) {
      // Must stop the test on failure, because the next line dereferences the result.
      ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
      EXPECT_EQ(PrStr(c.in), *got) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(c.err, got.error().Text()) << c.name;
    }
  }
}

TEST(RdStr, DropsFirstByte) {
  // The first byte is dropped whatever it is, with no check of the type letter.
  const std::pair<std::string, std::string> cases[] = {
      {"Pabc", "abc"}, {"P", ""}, {"Nabc", "abc"}, {"", ""}, {"~~", "~"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(want, RdStr(in)) << in;
  }
}

TEST(RdInt, NeverFails) {
  // Malformed text reads as 0, the same as a real "N0", while a number out of range becomes the
  // nearest limit.
  const std::pair<std::string, std::int32_t> cases[] = {
      {"N42", 42},
      {"N-7", -7},
      {"N+7", 7},
      {"N", 0},
      {"", 0},
      {"N4x", 0},
      {"N x", 0},
      {"N 4", 0},
      {"N+", 0},
      {"N-", 0},
      {"N--4", 0},
      {"N+-4", 0},
      {"P12", 12},
      {"N007", 7},
      {"N2147483647", 2147483647},
      {"N2147483648", 2147483647},
      {"N99999999999", 2147483647},
      {"N-2147483648", -2147483647 - 1},
      {"N-2147483649", -2147483647 - 1},
      {"N-99999999999999999999999", -2147483647 - 1},
      {"N\xD9\xA3", 0},  // A non-ASCII digit is no digit.
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(want, RdInt(in)) << in;
  }
}

TEST(Strings, ReadsEachField) {
  EXPECT_EQ((std::vector<std::string>{"a", "b", ""}),
            Strings({"Pa", "Nb", "c"}));
  // No fields give no strings, but one empty field still gives one empty string, so positions are
  // kept.
  EXPECT_EQ(std::vector<std::string>{}, Strings({}));
  EXPECT_EQ(std::vector<std::string>{""}, Strings({""}));
}

}  // namespace
}  // namespace sts6
