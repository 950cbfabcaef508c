#include "base/lines.hpp"

namespace base {

std::optional<std::string> LineReader::Next() {
  if (done_) return std::nullopt;
  std::string line;
  while (taken_ < text_.size()) {
    const char c = text_[taken_++];
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // The carriage return counts: it is part of the line until a line feed
    // follows it.
    if (line.size() == kMaxLine - 1) {
      done_ = true;
      err_ =
          Errorf("line too long (over {} bytes with its line feed)", kMaxLine);
      return std::nullopt;
    }
    line += c;
  }
  done_ = true;
  // An input that ends without a line feed still ends its last line.
  if (line.empty()) return std::nullopt;
  if (line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace base
