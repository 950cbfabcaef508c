#pragma once
// Quoting of texts in double quotes with backslash escapes, for messages
// that must show a text exactly and for records written in source-like
// form.

#include <string>
#include <string_view>

namespace base {

// `s` in double quotes. Backslash and double quote are escaped; BEL, BS,
// FF, LF, CR, TAB and VT become \a \b \f \n \r \t \v; other bytes below 32,
// DEL and bytes that are not valid UTF-8 become \x and two lowercase hex
// digits; non-printable Unicode characters become \u or \U escapes;
// everything else stands as it is.
std::string Quote(std::string_view s);

}  // namespace base
