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

// Sends SM?GL; the names of every slot, in reply order, empty fields
// skipped. Fails with the query's error behind "failed to query all KEK
// slots: ". Between `Connect` and `Close`.
base::Result<std::vector<std::string>> SlotKeys();

// Sends the slot query for `slot` (SM?KQPA1~ for slot A1) and reads the
// slot from its reply (parseSlot). Fails with the query's error, or a reply
// too short to hold a slot, behind "failed to query KEK slot: ". Between
// `Connect` and `Close`.
base::Result<Slot> ReadSlot(const std::string& slot);

}  // namespace cmd
