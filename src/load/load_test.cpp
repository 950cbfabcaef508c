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
      // Nothing the field keeps: an empty key the module would refuse.
      {"\t", LineKind::Skip},
      {"\r", LineKind::Skip},             // What is left of CR CR LF.
      {"\x1A", LineKind::Skip},           // A DOS end-of-file mark.
      {"~\x1A}", LineKind::Key},          // "}" is kept.
      {"~\x7F\xC3\xA9", LineKind::Skip},  // "~" is not kept either.
      {" #key", LineKind::Key},           // Only a "#" in front comments.
      {" ", LineKind::Key},
      {"K1", LineKind::Key},
      {"a\tb~c", LineKind::Key},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, lineKind(c.line, false)) << c.line;
  }
}

// What parseKeyFile keeps, one "R3:PREQ" or "K4:PK1" per line, or the
// error's text.
struct Parsed {
  std::vector<std::string> lines;
  std::string err;
};

Parsed parse(const std::string& text, bool network) {
  Parsed p;
  base::Result<KeyFile> got = parseKeyFile("f.txt", text, network);
  if (!got) {
    p.err = got.error().Text();
    return p;
  }
  p.lines.push_back("R" + std::to_string(got->request.number) + ":" +
                    got->request.field);
  for (const KeyLine& k : got->keys) {
    p.lines.push_back("K" + std::to_string(k.number) + ":" + k.field);
  }
  return p;
}

using Lines = std::vector<std::string>;

TEST(ParseKeyFile, Fields) {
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
      {"key lines that encode to nothing",
       "REQ\r\nK1\r\n\t\r\n\r\r\nK2\r\n\x1A",
       {"R1:PREQ", "K2:PK1", "K5:PK2"}},
      {"request that encodes to nothing", "\t\nK1", {"R1:P", "K2:PK1"}},
  };
  for (const auto& c : cases) {
    for (bool network : {false, true}) {
      Parsed got = parse(c.text, network);
      EXPECT_EQ(c.want, got.lines) << c.name;
      EXPECT_EQ("", got.err) << c.name;
    }
  }
}

TEST(ParseKeyFile, Refusals) {
  const std::string field = "too long for a field: ";
  const std::string frame = "too long for a network frame: ";
  const std::string k65534(65534, 'k');
  const struct {
    const char* name;
    std::string text;
    bool network;
    Lines want;  // Empty when refused.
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
       {},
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
       {},
       "error key on line 3 of f.txt: " + field +
           "65535 characters after encoding, at most 65534"},
      {"request one over",
       k65534 + "k\nK1",
       false,
       {},
       "error slot request on line 1 of f.txt: " + field +
           "65535 characters after encoding, at most 65534"},
      // A frame carries 65,524 bytes: "SM?KL", the slot, "~", field, "~";
      // the slot name is not known yet and counts as empty.
      {"longest key in a frame",
       "REQ\n" + std::string(65516, 'k'),
       true,
       {"R1:PREQ", "K2:P" + std::string(65516, 'k')},
       ""},
      {"key one over a frame",
       "REQ\n" + std::string(65517, 'k'),
       true,
       {},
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
    Parsed got = parse(c.text, c.network);
    EXPECT_EQ(c.want, got.lines) << c.name;
    EXPECT_EQ(c.err, got.err) << c.name;
  }
}

// The frame bound once the module has named the slot: "SM?KL", the slot
// name, "~", the field and "~" in 65,524 bytes.
TEST(FitSlot, CountsTheSlotName) {
  const struct {
    const char* name;
    std::size_t key;  // Characters in the longest key.
    std::string slot;
    bool network;
    std::string err;  // Empty: it fits.
  } cases[] = {
      {"longest key beside PS1", 65513, "PS1", true, ""},
      {"one over beside PS1", 65514, "PS1", true,
       "error key on line 4 of f.txt: too long for a network frame: 65514 "
       "characters after encoding, at most 65513"},
      {"longest key beside an empty slot", 65516, "", true, ""},
      {"a serial line has no frame", 65514, "PS1", false, ""},
      {"slot name that leaves no room", 1, std::string(65520, 's'), true,
       "error key on line 2 of f.txt: too long for a network frame: 2 "
       "characters after encoding, at most 0"},
  };
  for (const auto& c : cases) {
    base::Result<KeyFile> keys = parseKeyFile(
        "f.txt", "REQ\nK1\n\n" + std::string(c.key, 'k') + "\nK4", false);
    ASSERT_TRUE(keys) << keys.error().Text();
    base::Result<void> got = fitSlot("f.txt", *keys, c.slot, c.network);
    EXPECT_EQ(c.err, got ? "" : got.error().Text()) << c.name;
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
  EXPECT_EQ(base::ErrorKind::Report, got.error().kind);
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
