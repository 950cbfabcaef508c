#pragma once
// Texts in double quotes with backslash escapes, for messages that must
// show a text exactly, and such texts read back.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// `s` in double quotes: \" \\ and \n-style escapes, \x and two hex digits
// for other control bytes and invalid UTF-8, \u or \U for non-printable
// characters.
std::string Quote(std::string_view s);

// The inverse of Quote; nullopt for a text that is not one quoted text
// with valid escapes.
std::optional<std::string> Unquote(std::string_view quoted);

// `s` with every C0 control but CR and LF, and every C1 control as UTF-8
// or as a lone byte, written as \x and two hex digits per byte; anything
// else stands. For module text in a log line: "\x1b]0;owned\x07".
std::string EscapeControls(std::string_view s);

}  // namespace base
