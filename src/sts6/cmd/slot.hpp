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
// skipped (a module without slots answers one). Errors put "failed to query
// all KEK slots: " in front of the query's error. Between `Connect` and
// `Close`.
base::Result<std::vector<std::string>> SlotKeys();

// Sends the slot query for `slot` (SM?KQPA1~ for slot A1). Errors put
// "failed to query KEK slot: " in front of the query's error; a reply too
// short to hold a slot gives "failed to query KEK slot: reply to SM?KQPA1~
// has 5 fields, want at least 6". Between `Connect` and `Close`.
base::Result<Slot> ReadSlot(const std::string& slot);

}  // namespace cmd
