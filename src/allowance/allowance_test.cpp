/*
 * Checks how credit lines are joined into one text and which input is refused, first on strings
 * through creditText, then on real files through readCredit. The tables run each case through the
 * same loop and compare error messages whole, so a change of wording in the code breaks them. The
 * ReadCredit tests take their directory and write() from the fixture.
 */
#include "allowance/allowance.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/lines.hpp"
#include "base/testing.hpp"

namespace allowance {
namespace {

TEST(CreditText, MarkersDroppedDataJoined) {
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"no lines", "", ""},
      {"markers only", "--VENDCREDIT BEGINS--\n--VENDCREDIT ENDS--\n", ""},
      {"block", "--VENDCREDIT BEGINS--\nab c\nde\n--VENDCREDIT ENDS--\n",
       "ab cde"},
      {"CR LF",
       "--VENDCREDIT BEGINS--\r\nab c\r\n\r\nde\r\n--VENDCREDIT ENDS--",
       "ab cde"},
      {"markers anywhere, repeated",
       "x\n--VENDCREDIT ENDS--\ny\n--VENDCREDIT BEGINS--\n"
       "--VENDCREDIT BEGINS--\nz",
       "xyz"},
      {"near-markers are data",
       "--VENDCREDIT BEGINS-- \n --VENDCREDIT ENDS--\n--vendcredit begins--\n",
       "--VENDCREDIT BEGINS--  --VENDCREDIT ENDS----vendcredit begins--"},
      {"empty lines add nothing, edge spaces stay", "\n a \n\n\tb~%s\n\n",
       " a \tb~%s"},
  };
  // These texts are far below either size bound, so the kind of link must make no difference. In
  // the CR LF case the reader has already taken the carriage return off each line, or the markers
  // would not match.
  for (const auto& c : cases) {
    for (bool network : {false, true}) {
      base::Result<std::string> got = creditText("t.txt", c.text, network);
      ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
      EXPECT_EQ(c.want, *got) << c.name;
    }
  }
}

TEST(CreditText, Refusals) {
  const std::string line(65535, 'c');  // The longest line the reader takes.
  // 16 lines of 65,535 bytes, then one of `last` bytes.
  const auto serial = [&](std::size_t last) {
    std::string text;
    // The full lines give 16 * 65,535 = 1,048,560 bytes, so a last line of 16 reaches the bound of
    // 1,048,576 exactly and one of 17 passes it.
    for (int i = 0; i < 16; ++i)
      text += line + "\n";
    return text + line.substr(0, last);
  };
  const struct {
    const char* name;
    std::string text;
    bool network;
    std::string err;  // Empty: accepted.
  } cases[] = {
      {"carriage return inside a line", "T1\nT2\rSM?KF~\n", false,
       "error in file t.txt: line 2 holds a carriage return, which ends a "
       "module command"},
      {"carriage return before CR LF", "T1\r\r\n", true,
       "error in file t.txt: line 1 holds a carriage return, which ends a "
       "module command"},
      {"carriage return in a near-marker", "--VENDCREDIT ENDS--\r\r\n", false,
       "error in file t.txt: line 1 holds a carriage return, which ends a "
       "module command"},
      {"carriage return on a serial link, no frame bound",
       line + "\n" + line + "\n\rX", false,
       "error in file t.txt: line 3 holds a carriage return, which ends a "
       "module command"},
      {"line too long", "T1\n" + line + "c\n", false,
       "error reading file t.txt: line too long (over 65536 bytes with its "
       "line feed)"},
      // "SM?CIH", the text and "~" in a frame of 65,524 bytes.
      {"longest text in a frame",
       line.substr(0, 17) + "\n" + line.substr(0, 65500), true, ""},
      {"one over a frame",
       line.substr(0, 18) + "\n" + line.substr(0, 65500) + "\nT3", true,
       "error in file t.txt: credit text too long for a network frame: more "
       "than 65517 bytes by line 2"},
      {"too long for a frame, fine on a serial link",
       line.substr(0, 18) + "\n" + line.substr(0, 65500), false, ""},
      // 16 lines of 65,535 bytes and one of 16: 1 MiB.
      {"longest text on a serial line", serial(16), false, ""},
      {"one over on a serial line", serial(17) + "\nT", false,
       "error in file t.txt: credit text too long for a serial line: more "
       "than 1048576 bytes by line 17"},
  };
  for (const auto& c : cases) {
    base::Result<std::string> got = creditText("t.txt", c.text, c.network);
    // An accepted text counts as an empty message, so this loop checks that it was accepted but
    // not what was joined.
    EXPECT_EQ(c.err, got ? "" : got.error().Text()) << c.name;
  }
}

using ReadCredit = base::TempDirTest;

TEST_F(ReadCredit, FileThroughTheSameRules) {
  base::Result<std::string> got = readCredit(
      write("t.txt", "--VENDCREDIT BEGINS--\r\nT1 a\r\nT2\r\n"), true);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ("T1 aT2", *got);

  std::string path = write("cr.txt", "T1\rT2\n");
  got = readCredit(path, false);
  ASSERT_FALSE(got);
  EXPECT_EQ("error in file " + path +
                ": line 1 holds a carriage return, which ends a module command",
            got.error().Text());
}

TEST_F(ReadCredit, Failures) {
  std::string missing = dir_ + "/transactions.txt";
  base::Result<std::string> got = readCredit(missing, false);
  ASSERT_FALSE(got);
  EXPECT_EQ("failed to open file \"" + missing + "\": open " + missing +
                ": No such file or directory",
            got.error().Text());

  // The missing file above fails when it is opened, whereas a directory fails at the read, so the
  // two messages differ in form.
  got = readCredit(dir_, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(
      "error reading file " + dir_ + ": read " + dir_ + ": Is a directory",
      got.error().Text());
}

}  // namespace
}  // namespace allowance
