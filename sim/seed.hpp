#pragma once
// Seeds the module from a simulator key file, read by inventory's own
// reader (keyfile) so that a listing over the wire shows the file's rows.
// Codes inventory ignores place each key (SLOT, KMC) or fill attributes
// only the module reports (ACT, IUT, CLM, ULM). Seeded slots are active.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "module.hpp"

namespace sim {

inline constexpr std::string_view kDefaultSlot = "DEFAULT";

// The largest key file smsim reads.
inline constexpr std::size_t kMaxKeyFile = std::size_t{16} << 20;

// Adds the keys of the key file text `text` to `m` and returns warnings
// that end nothing. Errors name the line: "line 3: key 1 is already
// defined at line 1".
base::Result<std::vector<std::string>> SeedKeys(Module& m,
                                                std::string_view text);

// SeedKeys of the file at `path`, errors prefixed "key file PATH: ", as in
// "key file keys.ini: open keys.ini: No such file or directory".
base::Result<std::vector<std::string>> LoadKeyFile(Module& m,
                                                   const std::string& path);

}  // namespace sim
