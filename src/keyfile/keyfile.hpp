#pragma once
// The simulator key file: a section per vending key, "[VKEY 07]" and then
// CODE=value lines. The one reader, so inventory and smsim see one thing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "base/error.hpp"

namespace keyfile {

// One line of a key file, with its line feed if it has one.
struct Line {
  int number = 0;          // From 1.
  bool header = false;     // Begins with "[".
  std::int32_t key = 0;    // Header: bytes 6 and 7 read as a number, or 0.
  bool setting = false;    // Not a header, and holds "=".
  std::string_view code;   // Setting: every byte before the first "=".
  std::string_view value;  // Setting: up to a second "=", trimmed.
};

// Where the reading stands in a key file's text, not owned.
struct Cursor {
  std::string_view rest;
  int number = 0;  // Lines taken so far.
};

// Takes the next line at `c`, after a leading byte-order mark; nullopt at
// the end.
std::optional<Line> Next(Cursor& c);

// Sets the field of `key` that `code` (KEN, KRN, SGC, DKGA, TYPE or
// BASEDATE, a year) names from `value`; a value that does not read gives
// the field's zero. False, nothing set, for any other code.
bool SetField(api::Key& key, std::string_view code, std::string_view value);

// The most keys a file may define; one of "[" lines would make millions.
inline constexpr std::size_t kMaxKeys = 65536;

// For the header `l` after `keys` keys, the error when there is no room:
// "line 65537: more than 65536 keys".
std::optional<base::Error> CheckRoom(const Line& l, std::size_t keys);

// The keys `text` describes, in file order; fails only past kMaxKeys.
base::Result<std::vector<api::Key>> Parse(std::string_view text);

}  // namespace keyfile
