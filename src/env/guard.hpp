#pragma once
// The scan that guards the TOML reader, toml++ 3.3.0, built with NDEBUG as
// shipped. It refuses before parsing what that version cannot take safely;
// with a version that can, Guard and this file pair go.
//
// What is refused, and the settings fuzz corpus file that found it (under
// fuzz/corpus/settings/):
//
//   input                                         example             file
//   tables, arrays or dotted keys nested deeper   a = [[[[...]]]]      (unit
//   than kMaxDepth: the reader recurses and       (65 levels)          tests)
//   overflows the stack
//   a character the reader's white-space test is  \u00e9 = 1
//   undefined for (spaceTestUndefined in the .cpp):
//   - outside strings and comments: bare keys,    \xef\xbb\xb7 s = 1
//   toml-unreachable-5f1c4a6a
//     bare values                                 u = 0x\u03f1
//     toml-unreachable-dcf5d70e
//   - in quotes within a bare value               = 0988-09-27T0"\u020c
//   toml-unreachable-e254d62a
//   - in a multi-line basic string, right after   """\<LF>  \u00e9"""
//   toml-unreachable-dcf5d70e
//     a backslash and the white space behind it
//   - in the first word of a comment glued to a   1979-05-27 1#x\u043f
//   toml-unreachable-e3831b1b
//     date, one space and a one-digit time, which
//     the reader scans as part of the value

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
