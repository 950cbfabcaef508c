#pragma once
// The scan that guards the TOML reader, toml++ 3.3.0, built with NDEBUG as
// shipped. It refuses before parsing what that version cannot take safely;
// with a version that can, Guard and this file pair go.
//
// What is refused, an example, and the file of the settings fuzz corpus
// (fuzz/corpus/settings/toml-unreachable-*) that found it or holds it;
// \u00e9 and <U+00E9> stand for the character itself, <LF> for a line feed:
//
// | refused                       | example                  | file     |
// |-------------------------------|--------------------------|----------|
// | nesting past kMaxDepth (the   | a = [[[...]]] (65 deep)  | unit     |
// | reader recurses)              |                          | tests    |
// | a character the white-space   |                          |          |
// | test is undefined for:        |                          |          |
// | - in a bare key               | \ufef7 s = 1             | 5f1c4a6a |
// | - in a bare value             | u = 0x\u03f1             | dcf5d70e |
// | - in quotes in a bare value   | a = 0T0"\u020c"          | e254d62a |
// | - in a multi-line basic       | """\<LF> \u00e9"""       | b411fcd6 |
// |   string, key or value, the   | """\ \u00e9"""           | feadb414 |
// |   first after a backslash     | """x\<U+00E9>"""         | 74837eed |
// |   and the blanks and line     | """x\<LF><LF>\u00e9"""   | 79f8beb6 |
// |   ends behind it              | """\<LF>\u00e9""" = 1    | 87e02877 |
// | - in the first word of a      | 1979-05-27 1#x\u043f     | e3831b1b |
// |   comment glued to a date,    | [1979-05-27 1#\u00e9]    | 1d1a5220 |
// |   a space and a one-digit     |                          | 63464a0e |
// |   time (scanned as value)     |                          |          |
//
// Accepted, as the reader tests nothing there: strings, quoted keys (of
// tables and headers too), multi-line basic strings elsewhere, comments,
// and comments glued to any other value.

#include <string_view>

#include "base/error.hpp"

namespace env {

// Nothing when `doc` (the settings text without a byte-order mark) may go
// to the TOML reader; else the error for the first refused place, placed as
// the reader places its own: "While parsing config: (2, 5): this character
// is taken only in a string value or a comment". A light scan, not a
// parser: every syntax error is left to the reader.
base::Result<void> Guard(std::string_view doc);

}  // namespace env
