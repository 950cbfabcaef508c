#pragma once
// Key loading: reserve a slot with the file's first line, load every key
// line into it, finish it; 30 ms after each successful step but the last.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace load {

// Feeds the key-load response file `file` into the module: "SM?KR%s~" with
// the first line, "SM?KL%s~%s~" per key line (preceded by "SM?KQ%s~" when
// sts_debug is on), then "SM?KF%s~". Every failure ends the run at once and
// is returned; no finish is sent after a failure. The file is closed on
// every way out. Between `Connect` and `Close`.
base::Result<void> loadKeys(const std::string& file);

// What a line of the file is to loadKeys.
enum class LineKind {
  Request,  // The first line, sent whatever it holds.
  Skip,     // A later line that is empty or begins with "#".
  Key,      // Any other later line.
};

// The kind of `line`; `first` tells whether it is the file's first line.
LineKind lineKind(std::string_view line, bool first);

}  // namespace load
