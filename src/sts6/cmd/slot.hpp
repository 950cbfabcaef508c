#pragma once
// Key slots of the module: the list of slot names and one slot's state,
// KMC name and key numbers, read afresh on every call.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace cmd {

enum SlotState : std::int32_t { pending = 0, loading = 1, active = 2 };

struct Slot {
  std::string ID;  // The slot name as the caller gave it.
  SlotState State = pending;
  std::string Kmc;
  std::vector<std::int32_t> Keys;  // Key numbers in reply order.
};

// Sends "SM?GL"; the names of every slot, in reply order, empty fields
// skipped (a module without slots answers one). Errors: "failed to query
// all KEK slots: %w". Between `Connect` and `Close`.
base::Result<std::vector<std::string>> SlotKeys();

// Sends "SM?KQ%s~" for `slot`. Errors: "failed to query KEK slot: %w",
// and "failed to query KEK slot: reply to %s has %d fields, want at least
// 6" naming the command when the reply is too short to hold a slot.
// Between `Connect` and `Close`.
base::Result<Slot> ReadSlot(const std::string& slot);

}  // namespace cmd
