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

// The step at which reading a file failed, for a caller that treats them
// apart.
enum class FileStep : unsigned char { Open, Read, Size };

// The whole content of `path`, read close-on-exec. Fails as "open f.txt:
// No such file or directory", "read f.txt: Is a directory" or, past
// `limit` bytes, "read f.txt: larger than 16777216 bytes", and then sets
// `*failed` when given.
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = kMaxFile,
                             FileStep* failed = nullptr);

// For a reader that can refuse a file by its start: the first `limit`
// bytes and, when more follow, in `over` the error ReadFile gives.
struct Head {
  std::string text;
  std::optional<Error> over;
};
Result<Head> ReadHead(const std::string& path, std::size_t limit = kMaxFile);

// ReadFile and ReadHead of a tool's input file, their errors in the
// tools' words: "failed to open file \"f.txt\": open f.txt: ..." or
// "error reading file f.txt: read f.txt: ...".
Result<std::string> ReadInput(const std::string& path);
Result<Head> ReadInputHead(const std::string& path);

}  // namespace base
