#pragma once
// The lines of an input file as the tools' files are defined: a line ends
// at a line feed, a carriage return right before it is dropped, the last
// line needs no line feed (a carriage return that ends the text goes too,
// as the end of a CR LF cut short), and a line of more than 65,535 bytes
// before its line feed cannot be read. Written out plainly, as the oracle for
// targets whose readers cut lines their own way.

#include <cstddef>
#include <string_view>
#include <vector>

namespace fuzz {

struct Lines {
  std::vector<std::string_view> lines;  // Those read before any fault.
  bool too_long = false;                // Reading stopped at a long line.
};

inline Lines SplitLines(std::string_view text) {
  Lines out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.size() > 65535) {
      out.too_long = true;
      break;
    }
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.lines.push_back(line);
  }
  return out;
}

}  // namespace fuzz
