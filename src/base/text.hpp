#pragma once
// Outside text: white space (ASCII and the Unicode space characters in
// UTF-8), ASCII digits and decimal numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The length in bytes of the white space character `s` starts with, or 0.
std::size_t SpaceAt(std::string_view s);

// The length in bytes of the white space character `s` ends with, or 0.
std::size_t SpaceBefore(std::string_view s);

// `s` without white space at either end.
std::string_view TrimSpace(std::string_view s);

// The words of `s`, split at runs of white space; none for a blank text.
std::vector<std::string> Fields(std::string_view s);

// Whether `c` is an ASCII decimal digit, whatever the locale.
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of an optional sign and digits; 0 for any other text, the
// nearest limit beyond 32 bits.
std::int32_t ParseInt32(std::string_view text);

}  // namespace base
