#pragma once
// The key reads behind Init, exposed for tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "base/error.hpp"

namespace cmd {

// Every key of one slot, in slot order; the first error unchanged.
base::Result<std::vector<api::Key>> readKeys(const std::string& slotKey);

// Every key of every slot, slot after slot; all or nothing.
base::Result<std::vector<api::Key>> readAllKeys();

// A key record for `key` from an attribute list "ACT...;DKG04;...;x;y"
// (the last two items are not examined).
api::Key parseAttributes(std::int32_t key, std::string_view list);

// The keys of the simulator key file at `ini`, one per section, in file
// order. A file that cannot be opened is a fatal stop.
std::vector<api::Key> simulatorInit(const std::string& ini);

// The keys described by the text of a simulator key file.
std::vector<api::Key> parseSimulatorKeys(std::string_view text);

}  // namespace cmd
