#pragma once
// Key loading: reserve a slot with the file's first line, load every key
// line into it, finish it; 30 ms after each successful step but the last.

#include <string>

#include "base/error.hpp"

namespace load {

// Feeds the key-load response file `file` into the module; the file is
// closed on every way out. Between `Connect` and `Close`.
base::Result<void> loadKeys(const std::string& file);

}  // namespace load
