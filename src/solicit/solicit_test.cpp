#include "solicit/solicit.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/testing.hpp"

namespace solicit {
namespace {

using ReadFile = base::TempDirTest;

TEST_F(ReadFile, WholeContentUnchanged) {
  // Larger than one read, with CR, NUL and high bytes.
  std::string content = std::string("a\r\n\0\xFF", 5) + std::string(9000, 'k');
  base::Result<std::string> got = readFile(write("pk.txt", content));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(content, *got);
}

TEST_F(ReadFile, Failures) {
  std::string missing = dir_ + "/missing.txt";
  base::Result<std::string> got = readFile(missing);
  ASSERT_FALSE(got);
  EXPECT_EQ("open " + missing + ": No such file or directory",
            got.error().Text());

  got = readFile(dir_);
  ASSERT_FALSE(got);
  EXPECT_EQ("read " + dir_ + ": Is a directory", got.error().Text());
}

}  // namespace
}  // namespace solicit
