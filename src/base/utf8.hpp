#pragma once
// UTF-8, decoded and encoded in one place for every reader of outside text.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The length of the valid UTF-8 sequence `s` starts with, its code point
// put in `r`; 0 when `s` is empty or starts with no valid sequence (a
// stray byte, an overlong form, a surrogate or a value past U+10FFFF). An
// ASCII byte is a sequence of one.
std::size_t Utf8At(std::string_view s, char32_t& r);

// Appends the UTF-8 form of `cp`, at most U+10FFFF and no surrogate.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace base
