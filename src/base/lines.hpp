#pragma once
// A line reader for texts held in memory: a line ends at a line feed, a
// carriage return right before it is dropped, and the last line needs no
// line feed.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

inline constexpr std::size_t kMaxLine = 65536;  // With its line feed.

class LineReader {
 public:
  // Reads the lines of `text`, which must outlive the reader.
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line, or nullopt at the end or at a line over kMaxLine; then
  // Err() says "line too long (over 65536 bytes with its line feed)".
  std::optional<std::string> Next();
  // The read error that ended the input, if any.
  const std::optional<Error>& Err() const { return err_; }

 private:
  std::string_view text_;
  std::size_t taken_ = 0;  // Bytes taken from `text_`.
  std::optional<Error> err_;
  bool done_ = false;
};

}  // namespace base
