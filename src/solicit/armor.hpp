#pragma once
// Armored text blocks: "--STS:" type " BEGINS--", the body in lines of 64
// bytes, "--STS:" type " ENDS--". Whole texts in memory; nothing fails.

#include <string>
#include <string_view>

namespace solicit {

// The block for `rectype` and `body`; CR LF after the begin line and each
// body line, nothing after the end line.
std::string prArmor(std::string_view rectype, std::string_view body);

// The body of the block that `body` begins with, line breaks and the white
// space at the ends of each line taken out; empty when the text does not
// begin with a begin line.
std::string rdArmor(std::string_view body);

}  // namespace solicit
