#include "base/lines.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

struct Read {
  std::vector<std::string> lines;
  std::string err;  // Empty when the input ended cleanly.
};

Read readWith(LineReader& reader) {
  Read r;
  while (std::optional<std::string> line = reader.Next()) {
    r.lines.push_back(*line);
  }
  if (reader.Err()) r.err = reader.Err()->Text();
  // Once ended, the reader stays ended.
  EXPECT_EQ(reader.Next(), std::nullopt);
  return r;
}

Read readFrom(std::FILE* f, std::size_t limit = kMaxFile) {
  LineReader reader(f, limit);
  return readWith(reader);
}

// Reads `content` through a file, and checks that reading it from memory
// gives the same lines and error.
Read readAll(const std::string& content, std::size_t limit = kMaxFile) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(),
                                                    &std::fclose);
  if (!f) {
    ADD_FAILURE() << "tmpfile failed";
    return {};
  }
  std::fwrite(content.data(), 1, content.size(), f.get());
  std::rewind(f.get());
  Read from_file = readFrom(f.get(), limit);
  if (limit >= content.size()) {
    LineReader reader{std::string_view(content)};
    Read from_memory = readWith(reader);
    EXPECT_EQ(from_file.lines, from_memory.lines);
    EXPECT_EQ(from_file.err, from_memory.err);
  }
  return from_file;
}

using Lines = std::vector<std::string>;

TEST(LineReader, Splitting) {
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb\r", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},  // a lone CR inside a line stays
      {"a\r\r\n", {"a\r"}},  // only one CR goes with the line feed
      {"\ra\n", {"\ra"}},
      {" a \t\n", {" a \t"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"\xff\xfe\n", {"\xff\xfe"}},
  };
  for (const auto& [in, want] : cases) {
    Read got = readAll(in);
    EXPECT_EQ(got.lines, want) << testing::PrintToString(in);
    EXPECT_EQ(got.err, "") << testing::PrintToString(in);
  }
}

TEST(LineReader, LengthLimit) {
  const std::string max(kMaxLine - 1, 'x');  // 65,535 bytes
  const std::string too_long =
      "line too long (over 65536 bytes with its line feed)";
  struct Case {
    const char* name;
    std::string in;
    Lines want;
    std::string err;
  };
  const Case cases[] = {
      {"longest line", max + "\nb\n", {max, "b"}, ""},
      {"longest last line", "a\n" + max, {"a", max}, ""},
      {"longest line with CR LF", max + "\r\n", {}, too_long},
      {"one byte over", "a\n" + max + "x\nb\n", {"a"}, too_long},
      {"one byte over at the end", max + "x", {}, too_long},
      {"far over", std::string(200000, 'y'), {}, too_long},
  };
  for (const Case& c : cases) {
    Read got = readAll(c.in);
    EXPECT_EQ(got.lines, c.want) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
}

TEST(LineReader, SizeBoundOnAFile) {
  const struct {
    const char* name;
    std::string in;
    std::size_t limit;
    Lines want;
    std::string err;
  } cases[] = {
      {"exactly the bound", "ab\ncd\n", 6, {"ab", "cd"}, ""},
      {"one byte over",
       "ab\ncd\nx",
       6,
       {"ab", "cd"},
       "read: larger than 6 bytes"},
      {"over inside a line",
       "ab\ncd\n",
       4,
       {"ab"},
       "read: larger than 4 bytes"},
  };
  for (const auto& c : cases) {
    Read got = readAll(c.in, c.limit);
    EXPECT_EQ(got.lines, c.want) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
}

TEST(LineReader, InputErrorIsReported) {
  // Reading a directory fails with EISDIR after a successful open.
  char dir[] = "/tmp/lines_test.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::FILE* f = std::fopen(dir, "r");
  ASSERT_NE(f, nullptr);
  Read got = readFrom(f);
  std::fclose(f);
  ::rmdir(dir);
  EXPECT_EQ(got.lines, Lines{});
  EXPECT_EQ(got.err, "read: Is a directory");
}

}  // namespace
}  // namespace base
