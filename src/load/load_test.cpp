#include "load/load.hpp"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/lines.hpp"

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
class LoadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/load_test.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The line reader's own error for the file at `path`.
  static std::string readerError(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return "cannot open " + path;
    base::LineReader r(f);
    while (r.Next()) {
    }
    std::string text = r.Err() ? r.Err()->Text() : "no error";
    std::fclose(f);
    return text;
  }

  std::string dir_;
};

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
  std::string reason = readerError(path);
  ASSERT_NE("no error", reason);
  base::Result<void> got = loadKeys(path);
  ASSERT_FALSE(got);
  EXPECT_EQ("error reading file " + path + ": " + reason, got.error().Text());

  got = loadKeys(dir_);
  ASSERT_FALSE(got);
  EXPECT_EQ("error reading file " + dir_ + ": " + readerError(dir_),
            got.error().Text());
}

}  // namespace
}  // namespace load
