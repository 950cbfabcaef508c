#pragma once
// Vending keys: one key's attributes from the module, and the process-wide
// key list that Init fills from the module or from a simulator key file.

#include <cstdint>
#include <vector>

#include "api/key.hpp"
#include "base/error.hpp"

namespace cmd {

// The key list; written once by Init, only read afterwards.
inline std::vector<api::Key> Keys;

// Sends the key query for `key` (SM?GAN7~ for key 7) and reads the
// attribute list of its reply; a reply without one gives a key with only
// KeyID set. Errors put "failed to query vending key's attributes: " in
// front of the query's error. Between `Connect` and `Close`.
base::Result<api::Key> ReadKey(std::int32_t key);

// Fills Keys: from the simulator key file when one is configured (a file
// that cannot be opened is a fatal stop), from the module otherwise; the
// first failed query is returned, with Keys left empty: "failed to query
// all KEK slots: " and the query's error. Once, after `Connect`.
base::Result<void> Init();

}  // namespace cmd
