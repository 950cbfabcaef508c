#pragma once
// Whole-file reads for the inputs a tool takes in at once: the settings
// file, a simulator key file, a public key. Every caller gets the same
// error text shape and the same size bound.

#include <cstddef>
#include <string>

#include "base/error.hpp"

namespace base {

// No real input file comes near this; a larger one is refused rather than
// held in memory.
inline constexpr std::size_t kMaxFile = std::size_t{16} << 20;

// The whole content of `path`, read close-on-exec. Errors: "open <path>:
// <reason>", "read <path>: <reason>" (a directory gives "Is a directory"),
// and "read <path>: larger than <limit> bytes" once more than `limit`
// bytes have come; the system error stays the cause where there is one.
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = kMaxFile);

// ReadFile of the input file a tool takes on its command line, the tools'
// words in front of the reader's: "failed to open file \"f.txt\": " when it
// cannot be opened, "error reading file f.txt: " when it cannot be read
// whole, as in "error reading file f.txt: read f.txt: Is a directory".
Result<std::string> ReadInput(const std::string& path);

}  // namespace base
