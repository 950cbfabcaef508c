#include "base/file.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/testing.hpp"

namespace base {
namespace {

class ReadFileTest : public TempDirTest {};

TEST_F(ReadFileTest, ReadsEveryByte) {
  // The explicit length keeps the NUL and the b after it; a plain literal would end at the NUL.
  std::string content("a\r\n\0b", 5);
  // With 200,005 bytes and a 65,536-byte buffer, at least four reads must be joined.
  content += std::string(200000, 'x');  // Several reads' worth.
  Result<std::string> got = ReadFile(write("f", content));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, content);
}

TEST_F(ReadFileTest, EmptyFileIsEmptyText) {
  // The very first read returns 0, which is the end of the file and not a failure.
  Result<std::string> got = ReadFile(write("f", ""));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, "");
}

TEST_F(ReadFileTest, SizeBoundIsExact) {
  std::string path = write("f", std::string(100, 'x'));
  EXPECT_TRUE(ReadFile(path, 100).has_value());
  FileStep failed{};
  Result<std::string> over = ReadFile(path, 99, &failed);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Text(), "read " + path + ": larger than 99 bytes");
  EXPECT_EQ(failed, FileStep::Size);

  // The head keeps what lies within the bound.
  Result<Head> head = ReadHead(path, 99);
  ASSERT_TRUE(head.has_value()) << head.error().Text();
  EXPECT_EQ(head->text, std::string(99, 'x'));
  ASSERT_TRUE(head->over.has_value());
  EXPECT_EQ(head->over->Text(), over.error().Text());
  head = ReadHead(path, 100);
  ASSERT_TRUE(head.has_value()) << head.error().Text();
  EXPECT_EQ(head->text, std::string(100, 'x'));
  EXPECT_FALSE(head->over.has_value());
}

TEST_F(ReadFileTest, FailuresNameOperationAndPath) {
  FileStep failed = FileStep::Size;
  Result<std::string> missing = ReadFile(dir_ + "/none", kMaxFile, &failed);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(),
            "open " + dir_ + "/none: No such file or directory");
  EXPECT_EQ(failed, FileStep::Open);
  Result<std::string> dir = ReadFile(dir_, kMaxFile, &failed);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().Text(), "read " + dir_ + ": Is a directory");
  EXPECT_EQ(failed, FileStep::Read);
}

TEST_F(ReadFileTest, InputFailuresInTheToolsWords) {
  const std::string missing = dir_ + "/none";
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {missing, "failed to open file \"" + missing + "\": open " + missing +
                    ": No such file or directory"},
      {dir_,
       "error reading file " + dir_ + ": read " + dir_ + ": Is a directory"},
  };
  for (const auto& c : cases) {
    Result<std::string> got = ReadInput(c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().Text(), c.err);
    Result<Head> head = ReadInputHead(c.path);
    ASSERT_FALSE(head.has_value()) << c.path;
    EXPECT_EQ(head.error().Text(), c.err);
  }
  Result<std::string> got = ReadInput(write("f", "a\n"));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, "a\n");
}

}  // namespace
}  // namespace base
