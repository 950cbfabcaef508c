// The simulator key file: inventory's reader (one key per "[" line, six
// known codes) and smsim's seeding from the same text. Every section gives
// one key whose fields hold only values the file format can give; a file
// smsim accepts leaves a module that keeps its promises and holds exactly
// the keys inventory reads.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "check.hpp"
#include "keyfile.hpp"
#include "module.hpp"
#include "module_check.hpp"
#include "sts6/cmd/key_internal.hpp"

namespace {

std::size_t sections(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    if (text[0] == '[') ++n;
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const std::vector<api::Key> keys = cmd::parseSimulatorKeys(text);
  FUZZ_CHECK(keys.size() == sections(text));
  for (const api::Key& k : keys) {
    FUZZ_CHECK(k.KeyID >= -9 && k.KeyID <= 99);
    FUZZ_CHECK(k.Version == 0 || k.Version == api::V4 || k.Version == api::V6);
    FUZZ_CHECK(k.Type >= 0 && k.Type <= 3);
    FUZZ_CHECK(k.Activedate.IsZero() && k.EndDate.IsZero());
    FUZZ_CHECK(k.CurrencyLimit == 0 && k.UnitLimit == 0 && k.KmcName.empty());
    FUZZ_CHECK(k.BaseDate.nsec == 0 && k.BaseDate.sec % 86400 == 0);
  }

  sim::Module m;
  const auto seeded = sim::SeedKeys(m, text);
  if (!seeded) return 0;
  fuzz::CheckModule(m);
  FUZZ_CHECK(m.keys.size() == keys.size());
  for (const sim::KeySlot& s : m.slots) {
    FUZZ_CHECK(s.state == sim::SlotState::Active);
  }
  for (const api::Key& k : keys) {
    const api::Key& held = m.keys.at(k.KeyID);
    FUZZ_CHECK(held.Version == k.Version && held.Type == k.Type &&
               held.SGC == k.SGC && held.Expiry == k.Expiry &&
               held.Revision == k.Revision && held.BaseDate == k.BaseDate);
  }
  return 0;
}
