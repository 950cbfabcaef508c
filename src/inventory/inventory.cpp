#include "inventory/inventory.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "base/stdfds.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key.hpp"

namespace inventory {

std::string Row(const api::Key& k) {
  return fmt::format("{}, {}, {}, {}, {}, {}, \"{}\"\n", k.KeyID, k.SGC,
                     static_cast<std::int32_t>(k.Version), k.Type, k.Revision,
                     k.Expiry, base::TimeText(k.BaseDate));
}

bool List() {
  constexpr std::string_view kWhat = "the key listing";
  if (!base::WriteOutput(kHeading, kWhat)) return false;
  for (const api::Key& k : cmd::Keys) {
    if (!base::WriteOutput(Row(k), kWhat)) return false;
  }
  return true;
}

}  // namespace inventory
