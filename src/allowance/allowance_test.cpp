#include "allowance/allowance.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/lines.hpp"
#include "base/testing.hpp"

namespace allowance {
namespace {

TEST(CreditText, MarkersDroppedDataJoined) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string want;
  } cases[] = {
      {"no lines", {}, ""},
      {"markers only", {"--VENDCREDIT BEGINS--", "--VENDCREDIT ENDS--"}, ""},
      {"block",
       {"--VENDCREDIT BEGINS--", "ab c", "de", "--VENDCREDIT ENDS--"},
       "ab cde"},
      {"markers anywhere, repeated",
       {"x", "--VENDCREDIT ENDS--", "y", "--VENDCREDIT BEGINS--",
        "--VENDCREDIT BEGINS--", "z"},
       "xyz"},
      {"near-markers are data",
       {"--VENDCREDIT BEGINS-- ", " --VENDCREDIT ENDS--",
        "--vendcredit begins--", "--VENDCREDIT BEGINS--\r"},
       "--VENDCREDIT BEGINS--  --VENDCREDIT ENDS----vendcredit begins--"
       "--VENDCREDIT BEGINS--\r"},
      {"empty lines add nothing, edge spaces stay",
       {"", " a ", "", "\tb~%s", ""},
       " a \tb~%s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, creditText(c.lines)) << c.name;
  }
}

using ReadCredit = base::TempDirTest;

TEST_F(ReadCredit, LineEnds) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"LF", "--VENDCREDIT BEGINS--\nT1 a\n\nT2\n--VENDCREDIT ENDS--\n"},
      {"CR LF",
       "--VENDCREDIT BEGINS--\r\nT1 a\r\n\r\nT2\r\n--VENDCREDIT ENDS--\r\n"},
      {"no final line end",
       "--VENDCREDIT BEGINS--\nT1 a\nT2\n--VENDCREDIT ENDS--"},
      {"no markers", "T1 a\nT2"},
  };
  for (const auto& c : cases) {
    base::Result<std::string> got = readCredit(write("credit.txt", c.content));
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ("T1 aT2", *got) << c.name;
  }
  base::Result<std::string> empty = readCredit(write("empty.txt", ""));
  ASSERT_TRUE(empty) << empty.error().Text();
  EXPECT_EQ("", *empty);
}

TEST_F(ReadCredit, Failures) {
  std::string missing = dir_ + "/transactions.txt";
  base::Result<std::string> got = readCredit(missing);
  ASSERT_FALSE(got);
  EXPECT_EQ("failed to open file \"" + missing + "\": open " + missing +
                ": No such file or directory",
            got.error().Text());

  // A line one byte over the limit, after a good one.
  std::string path =
      write("long.txt", "T1\n" + std::string(base::kMaxLine, 'k') + "\n");
  got = readCredit(path);
  ASSERT_FALSE(got);
  EXPECT_EQ("error reading file " + path +
                ": line too long (over 65536 bytes with its line feed)",
            got.error().Text());

  // The longest line the reader takes is still read whole.
  std::string longest(base::kMaxLine - 1, 'k');
  got = readCredit(write("longest.txt", longest + "\nT2"));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(longest + "T2", *got);
}

}  // namespace
}  // namespace allowance
