#pragma once
// Quoting of texts in double quotes with backslash escapes, for messages
// that must show a text exactly and for records written in source-like
// form, and the reading of such a text back.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// `s` in double quotes. Backslash and double quote are escaped; BEL, BS,
// FF, LF, CR, TAB and VT become \a \b \f \n \r \t \v; other bytes below 32,
// DEL and bytes that are not valid UTF-8 become \x and two lowercase hex
// digits; non-printable Unicode characters become \u or \U escapes;
// everything else stands as it is.
std::string Quote(std::string_view s);

// The inverse of Quote: the text between the double quotes of `quoted`,
// escapes undone (\x two hex digits a byte, \u and \U a code point as
// UTF-8, the named ones); nullopt for any other text.
std::optional<std::string> Unquote(std::string_view quoted);

// `s` with every byte or character a terminal takes as a control written
// as \x and two lowercase hex digits per byte: the C0 controls but carriage
// return and line feed, and the C1 controls both as UTF-8 (U+0080 to
// U+009F, "\xc2\x9b") and as bytes outside any UTF-8 sequence ("\x9b").
// Everything else, invalid UTF-8 included, stands as it is, so that a text
// without controls comes back unchanged. For bytes from the module that go
// into a log or error line: "\x1b]0;owned\x07".
std::string EscapeControls(std::string_view s);

}  // namespace base
