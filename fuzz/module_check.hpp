#pragma once
// The promises the simulated module keeps whatever its clients send or its
// key file holds: bounded tables, valid unique slot names, every key in
// exactly one slot, a ledger that adds up.

#include <cstddef>
#include <set>
#include <string>

#include "check.hpp"
#include "module.hpp"

namespace fuzz {

inline void CheckModule(const sim::Module& m) {
  FUZZ_CHECK(m.slots.size() <= sim::kMaxSlots);
  std::set<std::string> names;
  std::size_t placed = 0;
  for (const sim::KeySlot& s : m.slots) {
    FUZZ_CHECK(sim::ValidName(s.name));
    FUZZ_CHECK(names.insert(s.name).second);
    FUZZ_CHECK(s.keys.size() <= sim::kMaxSlotKeys);
    for (std::int32_t k : s.keys)
      FUZZ_CHECK(m.keys.contains(k));
    placed += s.keys.size();
  }
  FUZZ_CHECK(placed == m.keys.size());
  FUZZ_CHECK(m.ledger.size() <= sim::kMaxLedger);
  std::size_t bytes = 0;
  for (const std::string& credit : m.ledger) {
    FUZZ_CHECK(!credit.empty());
    bytes += credit.size();
  }
  FUZZ_CHECK(bytes == m.ledger_bytes);
  FUZZ_CHECK(bytes <= sim::kMaxLedgerBytes);
}

}  // namespace fuzz
