#pragma once
// The key and slot reads behind Init, and the readers of their replies,
// exposed for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "api/key.hpp"
#include "base/error.hpp"
#include "sts6/cmd/slot.hpp"
#include "sts6/query.hpp"

namespace cmd {

// Every key of one slot, in slot order; the first error unchanged.
base::Result<std::vector<api::Key>> readKeys(const std::string& slotKey);

// Every key of every slot, slot after slot; all or nothing.
base::Result<std::vector<api::Key>> readAllKeys();

// The slot names of a slot-list reply body: each field without its type
// letter, in order; empty fields (an empty body is one) are skipped.
std::vector<std::string> slotNames(const std::vector<std::string>& body);

// The Slot named `slot` from a successful slot reply `res`, empty
// key-number fields skipped. Fails on fewer than six fields: "failed to
// query KEK slot: reply to SM?KQPA1~ has 5 fields, want at least 6". Pure.
base::Result<Slot> parseSlot(const std::string& slot,
                             const sts6::Response& res);

// The keys of the simulator key file at `ini`, one per section, in file
// order (keyfile::Parse). A file that cannot be opened, is too large or
// cannot be parsed is a fatal stop behind "failed to read key file ", as
// in "failed to read key file open keys.ini: No such file or directory";
// a read error after it opened gives no keys.
std::vector<api::Key> simulatorInit(const std::string& ini);

}  // namespace cmd
