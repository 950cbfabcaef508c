#include "sts6/cmd/key.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "env/env.hpp"
#include "sts6/cmd/attribute.hpp"
#include "sts6/cmd/key_internal.hpp"
#include "sts6/cmd/slot.hpp"
#include "sts6/command.hpp"
#include "sts6/connect.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

namespace cmd {

base::Result<api::Key> ReadKey(std::int32_t key) {
  sts6::Reply r = sts6::Query(sts6::kKeyQuery.form, {sts6::PrInt(key)});
  if (!r.ok()) {
    return std::unexpected(
        base::Wrapf(*r.err, "failed to query vending key's attributes"));
  }
  const std::vector<std::string>& body = r.res.Body;
  // An empty first field has not even its type letter: no attributes.
  if (body.empty() || body[0].empty()) return ParseAttributes(key, "");
  // The field's value without its letter, as RdStr gives it, uncopied.
  return ParseAttributes(key, std::string_view(body[0]).substr(1));
}

base::Result<std::vector<api::Key>> readKeys(const std::string& slotKey) {
  base::Result<Slot> slot = ReadSlot(slotKey);
  if (!slot) return std::unexpected(std::move(slot.error()));
  std::vector<api::Key> keys;
  keys.reserve(slot->Keys.size());
  for (std::int32_t number : slot->Keys) {
    base::Result<api::Key> k = ReadKey(number);
    if (!k) return std::unexpected(std::move(k.error()));
    keys.push_back(std::move(*k));
  }
  return keys;
}

namespace {

// The most keys readAllKeys makes room for ahead of reading them.
constexpr std::size_t kKeysGuessMost = 1 << 16;

}  // namespace

base::Result<std::vector<api::Key>> readAllKeys() {
  base::Result<std::vector<std::string>> names = SlotKeys();
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<api::Key> all;
  for (const std::string& name : *names) {
    base::Result<std::vector<api::Key>> keys = readKeys(name);
    if (!keys) return std::unexpected(std::move(keys.error()));
    if (all.empty()) {
      // Slots tend to hold alike numbers of keys: room for as many in each
      // as in the first spares the copies, and the memory, of growing. It
      // is a guess from the module's word, so it is bounded.
      all.reserve(std::min(keys->size() * names->size(), kKeysGuessMost));
    }
    for (api::Key& k : *keys)
      all.push_back(std::move(k));
  }
  return all;
}

base::Result<void> Init() {
  if (!env::Config.SimulatorInit.empty()) {
    Keys = simulatorInit(env::Config.SimulatorInit);
    return {};
  }
  base::Result<std::vector<api::Key>> keys = readAllKeys();
  if (!keys) return std::unexpected(std::move(keys.error()));
  // A reply twice to the last query would list one key's values under
  // another: the listing waits for the last reply to be the last.
  if (base::Result<void> in_step = sts6::LastInStep(); !in_step) {
    return std::unexpected(std::move(in_step.error()));
  }
  Keys = std::move(*keys);
  return {};
}

}  // namespace cmd
