#pragma once
// Key loading: reserve a slot with the file's first line, load every key
// line into it, finish it; 30 ms after each successful step but the last.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace load {

// Feeds the key-load response file `file` into the module: "SM?KR%s~" with
// the first line, "SM?KL%s~%s~" per key line (preceded by "SM?KQ%s~" when
// sts_debug is on), then "SM?KF%s~". The whole file is read and checked
// first (walkKeyFile), so a file that fails gives its error with nothing
// sent; an unreadable one "failed to open file \"f.txt\": open f.txt: No
// such file or directory" or "error reading file f.txt: read f.txt: larger
// than 16777216 bytes". Every module failure ends the run at once and is
// returned; no finish is sent after one. A failure after the reservation
// ends in "; 2 keys loaded into slot PS1, slot not finished". Between
// `Connect` and `Close`.
base::Result<void> loadKeys(const std::string& file);

// What a line of the file is to loadKeys.
enum class LineKind {
  Request,  // The first line, sent whatever it holds.
  Skip,     // A later line that is empty or begins with "#".
  Key,      // Any other later line.
};

// The kind of `line`; `first` tells whether it is the file's first line.
LineKind lineKind(std::string_view line, bool first);

// A line of the file that becomes a command.
struct KeyLine {
  LineKind kind;       // Request or Key.
  std::size_t number;  // Its line number, counting from 1.
  std::string field;   // PrStr of the line, nothing cut.
};

// Walks the file content `text`, calling `each` for the slot request and
// then every key line in order, and stops at the first error, its own or
// one that `each` returns. `file` names the file in its errors: "error
// reading file f.txt: empty file, no slot request", "error reading file
// f.txt: line too long (over 65536 bytes with its line feed)", "error slot
// request on line 1 of f.txt: " or "error key on line 3 of f.txt: "
// followed by "too long for a field: 65535 characters after encoding, at
// most 65534" or, with `network`, "too long for a network frame: 65517
// characters after encoding, at most 65516" (a frame must hold "SM?KL",
// the slot name, the field and two "~"; the bound counts an empty slot
// name). Pure apart from what `each` does.
base::Result<void> walkKeyFile(
    std::string_view file, std::string_view text, bool network,
    const std::function<base::Result<void>(const KeyLine&)>& each);

}  // namespace load
