#pragma once
// Armored text blocks: "--STS:" type " BEGINS--", the body in lines of 64
// bytes, "--STS:" type " ENDS--". Whole texts in memory; nothing fails.

#include <string>
#include <string_view>

namespace solicit {

// The block for `rectype` and `body`; CR LF after the begin line and each
// body line, nothing after the end line. An empty body gives one empty line.
std::string prArmor(std::string_view rectype, std::string_view body);

// The body of the block that `body` begins with: the first line, trimmed,
// must start with "--STS:" and end with "BEGINS--", otherwise the result is
// empty. The following lines, each trimmed, are joined with nothing between
// them up to the first line that begins with "--STS:" untrimmed, or to the
// end of the text. Trimming takes ASCII white space and the Unicode space
// characters off both ends of a line (CR included, so CR LF reads as LF).
std::string rdArmor(std::string_view body);

}  // namespace solicit
