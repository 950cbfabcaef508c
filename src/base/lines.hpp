#pragma once
// A line reader for input files and texts held in memory: a line ends at a
// line feed, a carriage return right before it is dropped, the last line
// needs no line feed, and a line of more than 65,535 bytes before its line
// feed is a read error.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file.hpp"

namespace base {

inline constexpr std::size_t kMaxLine = 65536;  // With its line feed.

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
// An input file, closed on every way out of its owner.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading, close-on-exec; otherwise an error value:
// "failed to open file \"keys\": open keys: Permission denied".
Result<File> OpenInput(const std::string& path);

class LineReader {
 public:
  // Reads from `f`, which the caller keeps open and owns. More than `limit`
  // bytes in all is a read error.
  explicit LineReader(std::FILE* f, std::size_t limit = kMaxFile)
      : f_(f), limit_(limit) {}
  // Reads the lines of `text`, which must outlive the reader; the same
  // rules as for a file, without a bound on the whole.
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line, or nullopt at the end of the input or after an error
  // (a failed read, a line or an input over its bound); then Err() tells
  // which, as in "line too long (over 65536 bytes with its line feed)".
  std::optional<std::string> Next();
  // The read error that ended the input, if any.
  const std::optional<Error>& Err() const { return err_; }

 private:
  // The next byte, or EOF at the end of the input or on an error.
  int get();

  std::FILE* f_ = nullptr;  // Null when reading `text_`.
  std::string_view text_;
  std::size_t limit_ = 0;
  std::size_t taken_ = 0;  // Bytes taken from `f_` or `text_`.
  std::optional<Error> err_;
  bool done_ = false;
};

}  // namespace base
