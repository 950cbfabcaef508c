#pragma once
// A line reader for input files: a line ends at a line feed, a carriage
// return right before it is dropped, the last line needs no line feed, and
// a line of more than 65,535 bytes before its line feed is a read error.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace base {

inline constexpr std::size_t kMaxLine = 65536;  // With its line feed.

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
// An input file, closed on every way out of its owner.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading, close-on-exec. Errors: "failed to open file
// \"<path>\": open <path>: <reason>", keeping the system error as cause.
Result<File> OpenInput(const std::string& path);

class LineReader {
 public:
  // Reads from `f`, which the caller keeps open and owns.
  explicit LineReader(std::FILE* f) : f_(f) {}

  // The next line, or nullopt at the end of the input or after an error;
  // then Err() tells which.
  std::optional<std::string> Next();
  // The read error that ended the input, if any.
  const std::optional<Error>& Err() const { return err_; }

 private:
  std::FILE* f_;
  std::optional<Error> err_;
  bool done_ = false;
};

}  // namespace base
