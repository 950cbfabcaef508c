#pragma once
// Whole-file reads for the inputs taken in at once, each with a size bound
// and the same shape of error text.

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace base {

// No real input file comes near this; a larger one is refused.
inline constexpr std::size_t kMaxFile = std::size_t{16} << 20;

// The whole content of `path`, read close-on-exec. Fails with kind Open,
// Read or, past `limit` bytes, TooLarge: "read f.txt: larger than 16777216
// bytes".
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = kMaxFile);

// For a reader that can refuse a file by its start: the first `limit`
// bytes and, when more follow, in `over` the error ReadFile gives.
struct Head {
  std::string text;
  std::optional<Error> over;
};
Result<Head> ReadHead(const std::string& path, std::size_t limit = kMaxFile);

// `err` from reading `path`, a tool's input file, in the tools' words:
// "failed to open file \"f.txt\": " before an Open error, "error reading
// file f.txt: " before any other.
Error InputError(const std::string& path, const Error& err);

// ReadFile of such a file, its error worded by InputError.
Result<std::string> ReadInput(const std::string& path);

}  // namespace base
