#include "keyfile/keyfile.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/time.hpp"
#include "sts6/cmd/key_testing.hpp"

namespace keyfile {
namespace {

using api::FileKey;
using Keys = std::vector<api::Key>;

TEST(Parse, Table) {
  const base::Time y1993 = base::FromCivil(1993, 1, 1);
  const struct {
    const char* text;
    Keys want;
  } cases[] = {
      {"", {}},
      {"FOO=1\nBAR=2\n", {}},
      {"[VKEY 07]\n", {FileKey(7)}},
      {"[VKEY 01]\r\nKEN=255\r\nKRN=1\r\nSGC=123456\r\nDKGA=04\r\n"
       "TYPE=VUDK\r\nBASEDATE=1993\r\n",
       {FileKey(1, 255, 1, 123456, 6, 2, y1993)}},
      {"[VKEY 01]\nKEN=1\n[VKEY 02]\n[VKEY 03]\nKEN=3\n",
       {FileKey(1, 1), FileKey(2), FileKey(3, 3)}},
      // Key numbers: offsets 6 and 7, read as a decimal number.
      {"[VKEY 7]\n", {FileKey(0)}},
      {"[VKEY -1]\n", {FileKey(-1)}},
      {"[VKEY 7\r\n", {FileKey(0)}},
      {"[K]\n[\n", {FileKey(0), FileKey(0)}},
      // Codes are whole and exact; a space before "=" belongs to the code.
      {"[VKEY 01]\nKEN=12\nKEN =13\nken=14\nKE=15\nKENX=16\n",
       {FileKey(1, 12)}},
      {"[VKEY 01]\nSGC=123456   \r\n", {FileKey(1, 0, 0, 123456)}},
      {"[VKEY 01]\nSGC= \t+42\v\f\n", {FileKey(1, 0, 0, 42)}},
      {"[VKEY 01]\nSGC=\xC2\xA0\xE2\x80\x80-42\xE3\x80\x80\xC2\x85\n",
       {FileKey(1, 0, 0, -42)}},
      {"[VKEY 01]\nKRN=1=2\n", {FileKey(1, 0, 1)}},
      {"[VKEY 01]\nSGC=5\nSGC=12a\n", {FileKey(1)}},
      {"[VKEY 01]\nSGC=99999999999\n", {FileKey(1, 0, 0, 2147483647)}},
      {"[VKEY 01]\nKEN=1\nKEN=2\n", {FileKey(1, 2)}},
      // DKGA: "04" alone is version 6; any other value, empty too, 4.
      {"[VKEY 01]\nDKGA=04\n[VKEY 02]\nDKGA=4\n[VKEY 03]\nDKGA=05\n"
       "[VKEY 04]\nDKGA=\n",
       {FileKey(1, 0, 0, 0, 6), FileKey(2, 0, 0, 0, 4), FileKey(3, 0, 0, 0, 4),
        FileKey(4, 0, 0, 0, 4)}},
      {"[VKEY 01]\nTYPE=VCDK\n[VKEY 02]\nTYPE=VDDK\n[VKEY 03]\nTYPE= VUDK \n"
       "[VKEY 04]\nTYPE=vudk\n[VKEY 05]\nTYPE=VUDK1\n[VKEY 06]\n"
       "TYPE=VUDK\xC2\xA1\n",
       {FileKey(1, 0, 0, 0, 0, 3), FileKey(2, 0, 0, 0, 0, 1),
        FileKey(3, 0, 0, 0, 0, 2), FileKey(4), FileKey(5), FileKey(6)}},
      {"[VKEY 01]\nBASEDATE=1993\n[VKEY 02]\nBASEDATE=93\n"
       "[VKEY 03]\nBASEDATE=1993-01-01\n[VKEY 04]\nBASEDATE=+993\n",
       {FileKey(1, 0, 0, 0, 0, 0, y1993), FileKey(2), FileKey(3), FileKey(4)}},
      // Settings before the first header have no key to go to.
      {"KEN=5\nSGC=6\n[VKEY 01]\n", {FileKey(1)}},
      // Lines without "=" say nothing.
      {"[VKEY 01]\n\n# note\nKEN=4\n", {FileKey(1, 4)}},
      // A last line without its line feed still counts.
      {"[VKEY 01]\nKEN=9", {FileKey(1, 9)}},
      {"[VKEY 01]\n[VKEY 02]", {FileKey(1), FileKey(2)}},
      // The shortest header with a key number, eight bytes, last in the
      // file; one byte less has none.
      {"[VKEY 01]\n[VKEY 07", {FileKey(1), FileKey(7)}},
      {"[VKEY 01]\n[VKEY 7", {FileKey(1), FileKey(0)}},
      // A byte-order mark opens the text, not its first line; anywhere
      // else it is a line's own bytes.
      {"\xEF\xBB\xBF[VKEY 01]\nKEN=2\n", {FileKey(1, 2)}},
      {"\xEF\xBB\xBF", {}},
      {"[VKEY 01]\n\xEF\xBB\xBF[VKEY 02]\n", {FileKey(1)}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[VKEY 01]\n", {}},
  };
  for (const auto& c : cases) {
    base::Result<Keys> got = Parse(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(c.want, *got) << c.text;
  }
}

// kMaxKeys sections read; the header of one more ends the reading with an
// error that names its line, however the sections are spaced.
TEST(Parse, KeyBound) {
  const struct {
    std::string section;
    int lines;  // Per section.
  } cases[] = {{"[\n", 1}, {"[VKEY 01]\r\nKEN=1\r\n\r\n", 3}};
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < kMaxKeys; ++i)
      text += c.section;
    base::Result<Keys> full = Parse(text);
    ASSERT_TRUE(full) << c.section;
    EXPECT_EQ(kMaxKeys, full->size()) << c.section;
    base::Result<Keys> over = Parse(text + c.section + c.section);
    ASSERT_FALSE(over) << c.section;
    EXPECT_EQ(fmt::format("line {}: more than 65536 keys",
                          static_cast<int>(kMaxKeys) * c.lines + 1),
              over.error().Text());
  }
}

// How the reader cuts lines, which smsim's reading of its own codes
// relies on as much as Parse does.
TEST(Next, CutsLinesAsTheyStand) {
  Cursor c{"x\n[VKEY 07]\r\n[K\nKEN = 1=2 \r\n=v\nlast=9"};
  struct Want {
    bool header;
    std::int32_t key;
    bool setting;
    std::string_view code, value;
  };
  const Want want[] = {
      {false, 0, false, "", ""}, {true, 7, false, "", ""},
      {true, 0, false, "", ""},  {false, 0, true, "KEN ", "1"},
      {false, 0, true, "", "v"}, {false, 0, true, "last", "9"},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    std::optional<Line> l = Next(c);
    ASSERT_TRUE(l) << i;
    EXPECT_EQ(static_cast<int>(i) + 1, l->number);
    EXPECT_EQ(want[i].header, l->header) << i;
    EXPECT_EQ(want[i].key, l->key) << i;
    EXPECT_EQ(want[i].setting, l->setting) << i;
    EXPECT_EQ(want[i].code, l->code) << i;
    EXPECT_EQ(want[i].value, l->value) << i;
  }
  EXPECT_FALSE(Next(c));
}

TEST(SetField, OnlyTheSixCodes) {
  api::Key k;
  for (const char* code : {"KEN", "KRN", "SGC", "DKGA", "TYPE", "BASEDATE"}) {
    EXPECT_TRUE(SetField(k, code, "")) << code;
  }
  for (const char* code : {"ken", "KEN ", "SLOT", "ACT", ""}) {
    EXPECT_FALSE(SetField(k, code, "12")) << code;
  }
  EXPECT_EQ(FileKey(0, 0, 0, 0, 4), k);
}

}  // namespace
}  // namespace keyfile
