#pragma once
// Test support: a fresh directory under the temporary root, removed with
// everything in it afterwards (as a member or as a fixture), the reading of
// log lines, whose "YYYY/MM/DD HH:MM:SS " prefix varies, and what a test
// needs to know when it runs under a user-mode emulator.

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace base {

// $TMPDIR without trailing slashes, or /tmp when it is unset or empty.
inline std::string TempRoot() {
  const char* t = ::getenv("TMPDIR");
  std::string root = t != nullptr && *t != '\0' ? t : "/tmp";
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  return root;
}

// A new directory "<root>/tally-XXXXXX", removed with its content on
// destruction. When it cannot be made the test fails and `path` is empty.
class TempDir {
 public:
  explicit TempDir(const std::string& root = TempRoot()) {
    std::string tmpl = root + "/tally-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << tmpl << ": " << std::strerror(errno);
      return;
    }
    path = tmpl;
  }
  ~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `content` byte for byte to `rel` below the directory, making
  // the directories on the way; its full path. A failure fails the test.
  std::string Write(const std::string& rel, const std::string& content) const {
    std::string full = path + "/" + rel;
    std::error_code ec;
    std::filesystem::create_directories(
        std::filesystem::path(full).parent_path(), ec);
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f << content;
    f.close();
    if (!f) ADD_FAILURE() << "cannot write " << full;
    return full;
  }

  std::string path;
};

// A fixture that gives each test a fresh TempDir.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // Writes `content` byte for byte to `name` in the directory; its path.
  std::string write(const std::string& name, const std::string& content) {
    return tmp_.Write(name, content);
  }

  TempDir tmp_;
  std::string dir_ = tmp_.path;
};

// The length of the log prefix "YYYY/MM/DD HH:MM:SS " at the start of
// `line`, or 0 when the line does not begin with one.
inline std::size_t LogPrefixAt(std::string_view line) {
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kShape.size()) return 0;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    bool digit = base::IsDigit(line[i]);
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return 0;
  }
  return kShape.size();
}

// `err` with the log prefix taken off every line that begins with one;
// other lines are kept as they are.
inline std::string StripLogPrefix(std::string_view err) {
  std::string out;
  while (!err.empty()) {
    std::size_t end = err.find('\n');
    end = end == std::string_view::npos ? err.size() : end + 1;
    std::string_view line = err.substr(0, end);
    out.append(line.substr(LogPrefixAt(line)));
    err.remove_prefix(end);
  }
  return out;
}

// A POSIX extended regex (for death tests) matching exactly one log line
// that holds `message`, with the line feed the log adds when it is missing.
inline std::string LogLineRegex(std::string_view message) {
  std::string re = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  for (char c : message) {
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) {
      re += '\\';
    }
    re += c;
  }
  if (message.empty() || message.back() != '\n') re += '\n';
  return re + "$";
}

// The user-mode emulator the tests run under (TALLY_EMULATED, which a cross
// build's test run sets), or empty on the machine's own processor.
inline std::string Emulator() {
  const char* name = ::getenv("TALLY_EMULATED");
  return name == nullptr ? "" : name;
}

// Why a failed exec cannot be told from a program that exits with status
// 127 under user-mode emulation: glibc's posix_spawn reports the exec
// failure through memory shared with a CLONE_VFORK child, and the emulator
// runs that child as a plain fork.
inline constexpr const char* kExecFailureHidden =
    "the emulator runs posix_spawn's CLONE_VFORK child as a plain fork, so "
    "a failed exec shows as exit status 127";

}  // namespace base
