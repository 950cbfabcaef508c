#include "inventory/inventory.hpp"

#include <unistd.h>

#include <cstdint>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key.hpp"

namespace inventory {

std::string Row(const api::Key& k) {
  return fmt::format("{}, {}, {}, {}, {}, {}, \"{}\"\n", k.KeyID, k.SGC,
                     static_cast<std::int32_t>(k.Version), k.Type, k.Revision,
                     k.Expiry, base::TimeText(k.BaseDate));
}

void List() {
  base::WriteAll(STDOUT_FILENO, kHeading);
  for (const api::Key& k : cmd::Keys)
    base::WriteAll(STDOUT_FILENO, Row(k));
}

}  // namespace inventory
