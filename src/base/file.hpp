#pragma once
// Whole-file reads for the inputs taken in at once: the settings file, a
// simulator key file (inventory and smsim --keys), a public key, a
// key-load response file, a vending-credit file (by its head) and smsim's
// state file. Every caller gets the same error text shape, and a size
// bound: kMaxFile, or its own where its file may be larger or must be
// smaller.

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace base {

// No real input file comes near this; a larger one is refused rather than
// held in memory.
inline constexpr std::size_t kMaxFile = std::size_t{16} << 20;

// The whole content of `path`, read close-on-exec. Fails with kind Open,
// Read or, past `limit` bytes, TooLarge: "read f.txt: larger than 16777216
// bytes".
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = kMaxFile);

// For a reader that can refuse a file by its start: the first `limit`
// bytes of `path` and, when more follow, in `over` the error ReadFile gives
// for the whole. Fails as ReadFile does otherwise.
struct Head {
  std::string text;
  std::optional<Error> over;
};
Result<Head> ReadHead(const std::string& path, std::size_t limit = kMaxFile);

// `err` from reading `path`, an input file a tool takes on its command
// line, in the tools' words: "failed to open file \"f.txt\": " in front of
// an Open error, "error reading file f.txt: " in front of any other.
Error InputError(const std::string& path, const Error& err);

// ReadFile of such a file, its error worded by InputError.
Result<std::string> ReadInput(const std::string& path);

}  // namespace base
