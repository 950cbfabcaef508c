#pragma once
// The simulator key file: one vending key per section, a header line such
// as "[VKEY 07]" whose bytes 6 and 7 hold the key number, then CODE=value
// lines. The one reader of it, for inventory's simulator_init setting and
// for smsim's --keys, so that both see the same keys in the same lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "base/error.hpp"

namespace keyfile {

// One line of a key file: the bytes up to and including a line feed, or
// the text after the last line feed.
struct Line {
  int number = 0;          // From 1.
  bool header = false;     // Begins with "[".
  std::int32_t key = 0;    // Header: bytes 6 and 7 as a decimal number; 0
                           // when they do not read or the line is shorter.
  bool setting = false;    // Not a header, and holds "=".
  std::string_view code;   // Setting: every byte before the first "=".
  std::string_view value;  // Setting: the text between the first "=" and a
                           // second one or the line end, white space
                           // trimmed at both ends.
};

// Where the reading stands in the text of a key file, which it does not own.
struct Cursor {
  std::string_view rest;
  int number = 0;  // Lines taken so far.
};

// Takes the next line at `c`; nullopt once the text is used up. A UTF-8
// byte-order mark at the very start of the text is skipped.
std::optional<Line> Next(Cursor& c);

// Sets the field of `key` that `code` names from `value`, and returns
// true: KEN, KRN and SGC (integers), DKGA ("04" gives V6, any other value
// V4), TYPE (VCDK 3, VDDK 1, VUDK 2, other 0), BASEDATE (a four-digit year,
// 1 January 00:00:00 UTC of it). A value that does not read gives the
// field's zero. Any other code: false, nothing set.
bool SetField(api::Key& key, std::string_view code, std::string_view value);

// The most keys (sections) one file may define. No real file comes near
// it; the bound keeps a reader's memory small whatever the file holds (a
// file of nothing but "[" lines would otherwise make millions of keys).
inline constexpr std::size_t kMaxKeys = 65536;

// The header line `l` starts a new key after `keys` of them: the error
// when that key is one more than kMaxKeys allows, "line 65537: more than
// 65536 keys".
std::optional<base::Error> CheckRoom(const Line& l, std::size_t keys);

// The keys `text` describes, one per section, in file order. Fails only
// when the text defines more than kMaxKeys keys (CheckRoom's error): lines
// before the first section, lines without "=" and unknown codes say
// nothing.
base::Result<std::vector<api::Key>> Parse(std::string_view text);

}  // namespace keyfile
