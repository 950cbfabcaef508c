#pragma once
// Seeds the simulated module from a simulator key file, the file that
// inventory reads through its simulator_init setting. Each section is one
// vending key, read by inventory's own reader (keyfile), so that a listing
// over the wire shows the rows the file gives. Codes inventory ignores
// place the key: SLOT (slot name, default kDefaultSlot) and KMC (the slot's
// KMC name); ACT, IUT (dates YYYYMMDDTHHMMSSZ), CLM (decimal number) and
// ULM (integer) fill attributes only the module reports. Seeded slots are
// active.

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

// Adds the keys of the key file text `text` to `m`. Errors name the line:
// "line 7: SLOT value \"a b\" is not a name …", a key number defined twice,
// a slot given two KMC names, one of smsim's own codes before the first
// section, a full slot table or slot. Returns warnings that end nothing
// (a slot whose sections are not together lists its keys in another order
// than the file).
base::Result<std::vector<std::string>> SeedKeys(Module& m,
                                                std::string_view text);

// SeedKeys with the content of the file at `path`, read by base::ReadFile.
// Errors: "key file keys.ini: " and the cause, as in "key file keys.ini:
// open keys.ini: No such file or directory" or "key file keys.ini: line 3:
// key 1 is already defined at line 1".
base::Result<std::vector<std::string>> LoadKeyFile(Module& m,
                                                   const std::string& path);

}  // namespace sim
