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

// The whole content of `path`, read close-on-exec. An error value names
// the failed step in its kind (Open, Read, or TooLarge once more than
// `limit` bytes have come) and its text, as in "open /etc/tally.toml: No
// such file or directory"; a directory fails to read.
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = kMaxFile);

}  // namespace base
