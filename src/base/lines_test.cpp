/*
 * Runs whole texts through LineReader and compares the lines and the final error with tables.
 * readAll sets a reader over a text, and readWith drains it and checks that a further call still
 * gives nothing.
 */
#include "base/lines.hpp"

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
  // Next returns nullopt both at the end of the input and after an overlong line, so only Err
  // tells the two apart.
  if (reader.Err()) r.err = reader.Err()->Text();
  // Once ended, the reader stays ended.
  EXPECT_EQ(reader.Next(), std::nullopt);
  return r;
}

Read readAll(const std::string& content) {
  LineReader reader{std::string_view(content)};
  return readWith(reader);
}

using Lines = std::vector<std::string>;

TEST(LineReader, Splitting) {
  // A line feed ends a line rather than separating two, so "\n" is one empty line and "a\n" has no
  // empty line after it. A lone "\r" is also one empty line: the byte starts a line and is dropped
  // only at the end.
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
  // The carriage return counts towards the bound: max plus CR is 65,536 bytes before the line
  // feed, so that case fails. Lines ahead of an overlong one are still delivered; the overlong
  // line and what follows it are not.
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

}  // namespace
}  // namespace base
