#pragma once
// Typed text fields: "N" and a signed decimal integer, or "P" and a
// printable string (space to "}"). Pure functions; none fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sts6 {

// The most value characters a printable-string field holds (65,535 bytes
// with its letter); PrStr cuts whatever goes beyond.
inline constexpr std::size_t kMaxStr = 65534;

// "N" and the decimal form of `i`: N0, N42, N-42.
std::string PrInt(std::int32_t i);

// "P" and the characters of `s` from space to "}"; other characters (a
// UTF-8 sequence as a whole) are dropped. At most 65,535 bytes in all.
std::string PrStr(std::string_view s);

// How many characters of `s` PrStr keeps, its bound aside.
std::size_t KeptSize(std::string_view s);

// PrStr(s) where nothing is cut, for a command whose other text (its
// Command's fixed bytes and other arguments) is `rest` bytes long. An error
// value when the kept characters of `s` overflow the field or, with `network`,
// a frame could not carry the command: "too long for a field: 65535 characters
// after encoding, at most 65534".
base::Result<std::string> PrStrWhole(std::string_view s, bool network = false,
                                     std::size_t rest = 0);

// The field without its first byte; the empty field gives the empty text.
std::string RdStr(std::string_view s);

// base::ParseInt32 of RdStr(s).
std::int32_t RdInt(std::string_view s);

// RdStr of each field, in order.
std::vector<std::string> Strings(const std::vector<std::string>& fields);

}  // namespace sts6
