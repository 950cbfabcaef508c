#include "load/load.hpp"

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/lines.hpp"
#include "base/testing.hpp"

namespace load {
namespace {

TEST(LineKind, FirstLineIsAlwaysTheRequest) {
  for (const char* line : {"", "#comment", "\t", "PA1", "  "}) {
    EXPECT_EQ(LineKind::Request, lineKind(line, true)) << line;
  }
}

TEST(LineKind, LaterLines) {
  const struct {
    const char* line;
    LineKind want;
  } cases[] = {
      {"#", LineKind::Skip},
      {"# comment", LineKind::Skip},
      {"#key", LineKind::Skip},
      {"", LineKind::Skip},
      {"\t", LineKind::Key},  // The module judges what the field keeps.
      {"~\x7F\xC3\xA9", LineKind::Key},
      {" #key", LineKind::Key},  // Only a "#" in front comments.
      {" ", LineKind::Key},
      {"K1", LineKind::Key},
      {"a\tb~c", LineKind::Key},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, lineKind(c.line, false)) << c.line;
  }
}

// Failures that come before any module traffic, so no connection is open.
using LoadFile = base::TempDirTest;

TEST_F(LoadFile, MissingFile) {
  std::string path = dir_ + "/vkload-resp.txt";
  base::Result<void> got = loadKeys(path);
  ASSERT_FALSE(got);
  EXPECT_EQ("failed to open file \"" + path + "\": open " + path +
                ": No such file or directory",
            got.error().Text());
  ASSERT_NE(nullptr, got.error().cause);
  EXPECT_EQ("open " + path + ": No such file or directory",
            got.error().cause->Text());
}

TEST_F(LoadFile, FirstLineUnreadable) {
  std::string path = dir_ + "/long.txt";
  std::ofstream(path) << std::string(base::kMaxLine, 'k') << "\nK2\n";
  base::Result<void> got = loadKeys(path);
  ASSERT_FALSE(got);
  EXPECT_EQ("error reading file " + path +
                ": line too long (over 65536 bytes with its line feed)",
            got.error().Text());

  got = loadKeys(dir_);
  ASSERT_FALSE(got);
  EXPECT_EQ("error reading file " + dir_ + ": read: Is a directory",
            got.error().Text());
}

}  // namespace
}  // namespace load
