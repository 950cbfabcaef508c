#pragma once
// Key loading: the key-load response file checked whole, a slot reserved
// by its first line, each key loaded and the slot finished, with 30 ms
// between steps.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace load {

// Feeds the key-load response file into the module; nothing for a file
// readKeyFile refuses. The first failure ends the run; one between the
// reservation and the finish ends in "; 2 keys loaded into slot PS1, slot
// not finished". Between `Connect` and `Close`.
base::Result<void> loadKeys(const std::string& file);

// What a line of the file is to loadKeys.
enum class LineKind {
  Request,  // The first line, sent whatever it holds.
  Skip,     // A later line that begins with "#" or encodes to nothing.
  Key,      // Any other later line.
};

// The kind of `line`, the file's first when `first`.
LineKind lineKind(std::string_view line, bool first);

// A line of the file that becomes a command.
struct KeyLine {
  std::size_t number = 0;  // Its line number, counting from 1.
  std::string field;       // PrStr of the line, nothing cut.
};

// A key-load response file that passed parseKeyFile's checks.
struct KeyFile {
  KeyLine request;            // Line 1.
  std::vector<KeyLine> keys;  // The key lines, in file order.
};

// The lines of the file content `text`. Refused: an empty text, a line
// the reader refuses, or one too long for its field or, with `network`,
// for a frame with an empty slot name: "error key on line 3 of f.txt: too
// long for a network frame: 65517 characters after encoding, at most
// 65516". Pure.
base::Result<KeyFile> parseKeyFile(std::string_view file, std::string_view text,
                                   bool network);

// parseKeyFile of the file, read by base::ReadInput and failing as it does.
base::Result<KeyFile> readKeyFile(const std::string& file, bool network);

// With `network`, refuses as parseKeyFile does the first key whose command
// would not fit one frame with the slot name `slot`. Pure.
base::Result<void> fitSlot(std::string_view file, const KeyFile& keys,
                           std::string_view slot, bool network);

}  // namespace load
