#pragma once
// UTF-8, decoded and encoded in one place for every reader of outside text.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The length of the UTF-8 sequence `s` starts with (1 for ASCII), its code
// point put in `r`; 0 for none: empty, a stray byte, an overlong form, a
// surrogate or a value past U+10FFFF.
std::size_t Utf8At(std::string_view s, char32_t& r);

// Appends the UTF-8 form of `cp`, at most U+10FFFF and no surrogate.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace base
