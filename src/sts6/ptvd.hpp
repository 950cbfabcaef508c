#pragma once
// Typed text fields: "N" and a signed decimal integer, or "P" and a
// printable string (space to "}"). Pure functions; none fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sts6 {

// "N" and the decimal form of `i`: N0, N42, N-42.
std::string PrInt(std::int32_t i);

// "P" and the characters of `s` from space to "}"; other characters (a
// UTF-8 sequence as a whole) are dropped. At most 65,535 bytes in all.
std::string PrStr(std::string_view s);

// The field without its first byte; the empty field gives the empty text.
std::string RdStr(std::string_view s);

// The decimal value of RdStr(s): an optional sign and digits only; other
// text gives 0, a value beyond 32 bits the nearest limit.
std::int32_t RdInt(std::string_view s);

// RdStr of each field, in order.
std::vector<std::string> Strings(const std::vector<std::string>& fields);

// Reads text as RdInt reads a field's value (no type letter).
std::int32_t ParseInt32(std::string_view text);

}  // namespace sts6
