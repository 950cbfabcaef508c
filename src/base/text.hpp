#pragma once
// Outside text: white space (the ASCII space, tab, line feed, vertical
// tab, form feed and carriage return, and the Unicode space characters NEL,
// NBSP, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
// in their UTF-8 forms), ASCII digits and decimal numbers.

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

// The value of decimal text: an optional sign and digits only. Other text,
// the empty text included, gives 0; a value beyond 32 bits the nearest
// limit. Never fails.
std::int32_t ParseInt32(std::string_view text);

}  // namespace base
