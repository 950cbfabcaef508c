#pragma once
// A line reader for texts held in memory (an input file is read whole with
// base::ReadFile first): a line ends at a line feed, a carriage return right before it is dropped, the last line
// needs no line feed, and a line of more than 65,535 bytes before its line
// feed is a read error.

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

  // The next line, or nullopt at the end of the input or after a line
  // over its bound; then Err() tells so, as in "line too long (over 65536 bytes with its line feed)".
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
