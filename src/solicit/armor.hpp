#pragma once
// Armored text blocks: "--STS:" type " BEGINS--", the body in lines of 64
// bytes, "--STS:" type " ENDS--". Whole texts in memory; nothing fails.

#include <string>
#include <string_view>

namespace solicit {

// The block for `rectype` and `body`; CR LF after the begin line and each
// body line, nothing after the end line. An empty body gives one empty line.
std::string prArmor(std::string_view rectype, std::string_view body);

// The body of the block `body` begins with, its lines trimmed and joined,
// up to a line that begins with "--STS:" or the end; empty unless the first
// line, trimmed, starts with "--STS:" and ends with "BEGINS--".
std::string rdArmor(std::string_view body);

}  // namespace solicit
