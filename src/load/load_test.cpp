#include "load/load.hpp"

#include <optional>
#include <string>
#include <vector>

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

// What walkKeyFile passes on, one "R3:PREQ" or "K4:PK1" per line, or the
// error's text.
struct Walked {
  std::vector<std::string> lines;
  std::string err;
};

Walked walk(const std::string& text, bool network, std::size_t fail_at = 0) {
  Walked w;
  base::Result<void> done = walkKeyFile(
      "f.txt", text, network, [&](const KeyLine& l) -> base::Result<void> {
        if (l.number == fail_at) return std::unexpected(base::Errorf("stop"));
        w.lines.push_back((l.kind == LineKind::Request ? "R" : "K") +
                          std::to_string(l.number) + ":" + l.field);
        return {};
      });
  if (!done) w.err = done.error().Text();
  return w;
}

using Lines = std::vector<std::string>;

TEST(WalkKeyFile, Fields) {
  const struct {
    const char* name;
    std::string text;
    Lines want;
  } cases[] = {
      {"request and keys",
       "REQ-1\nK1\n# c\nK2~\tx\n\nK3",
       {"R1:PREQ-1", "K2:PK1", "K4:PK2x", "K6:PK3"}},
      {"CR LF", "REQ-1\r\nK1\r\n", {"R1:PREQ-1", "K2:PK1"}},
      {"request only", "REQ-1", {"R1:PREQ-1"}},
      {"empty request", "\n\nK1\n", {"R1:P", "K3:PK1"}},
      {"request that looks like a comment", "#R\n#K\n", {"R1:P#R"}},
  };
  for (const auto& c : cases) {
    for (bool network : {false, true}) {
      Walked got = walk(c.text, network);
      EXPECT_EQ(c.want, got.lines) << c.name;
      EXPECT_EQ("", got.err) << c.name;
    }
  }
}

TEST(WalkKeyFile, Refusals) {
  const std::string field = "too long for a field: ";
  const std::string frame = "too long for a network frame: ";
  const std::string k65534(65534, 'k');
  const struct {
    const char* name;
    std::string text;
    bool network;
    Lines want;  // Passed on before the error.
    std::string err;
  } cases[] = {
      {"empty file",
       "",
       false,
       {},
       "error reading file f.txt: empty file, no slot request"},
      {"line too long",
       "REQ\nK1\n" + std::string(base::kMaxLine, 'k'),
       false,
       {"R1:PREQ", "K2:PK1"},
       "error reading file f.txt: line too long (over 65536 bytes with its "
       "line feed)"},
      {"longest key",
       "REQ\n" + k65534,
       false,
       {"R1:PREQ", "K2:P" + k65534},
       ""},
      // 65,535 bytes, a tab among them: 65,534 after encoding.
      {"longest key after encoding",
       "REQ\n\t" + k65534,
       false,
       {"R1:PREQ", "K2:P" + k65534},
       ""},
      {"key one over",
       "REQ\n#\n" + k65534 + "k",
       false,
       {"R1:PREQ"},
       "error key on line 3 of f.txt: " + field +
           "65535 characters after encoding, at most 65534"},
      {"request one over",
       k65534 + "k\nK1",
       false,
       {},
       "error slot request on line 1 of f.txt: " + field +
           "65535 characters after encoding, at most 65534"},
      // A frame carries 65,524 bytes: "SM?KL", the slot, "~", field, "~".
      {"longest key in a frame",
       "REQ\n" + std::string(65516, 'k'),
       true,
       {"R1:PREQ", "K2:P" + std::string(65516, 'k')},
       ""},
      {"key one over a frame",
       "REQ\n" + std::string(65517, 'k'),
       true,
       {"R1:PREQ"},
       "error key on line 2 of f.txt: " + frame +
           "65517 characters after encoding, at most 65516"},
      {"longest request in a frame",
       std::string(65517, 'r'),
       true,
       {"R1:P" + std::string(65517, 'r')},
       ""},
      {"request one over a frame",
       std::string(65518, 'r'),
       true,
       {},
       "error slot request on line 1 of f.txt: " + frame +
           "65518 characters after encoding, at most 65517"},
  };
  for (const auto& c : cases) {
    Walked got = walk(c.text, c.network);
    EXPECT_EQ(c.want, got.lines) << c.name;
    EXPECT_EQ(c.err, got.err) << c.name;
  }
}

TEST(WalkKeyFile, StopsWhereTheCallerFails) {
  Walked got = walk("REQ\nK1\nK2\nK3\n", false, 3);
  EXPECT_EQ((Lines{"R1:PREQ", "K2:PK1"}), got.lines);
  EXPECT_EQ("stop", got.err);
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
  EXPECT_EQ(base::ErrorKind::Open, got.error().kind);
}

TEST_F(LoadFile, CheckedWholeBeforeAnything) {
  // A bad line at the end stops the file before its first line is sent.
  std::string path =
      write("long.txt", "REQ\nK1\n" + std::string(base::kMaxLine, 'k'));
  base::Result<void> got = loadKeys(path);
  ASSERT_FALSE(got);
  EXPECT_EQ("error reading file " + path +
                ": line too long (over 65536 bytes with its line feed)",
            got.error().Text());

  got = loadKeys(dir_);
  ASSERT_FALSE(got);
  EXPECT_EQ(
      "error reading file " + dir_ + ": read " + dir_ + ": Is a directory",
      got.error().Text());
}

}  // namespace
}  // namespace load
