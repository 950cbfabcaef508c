// The simulator key file: the one reader of it (keyfile::Next, line by
// line, and keyfile::Parse) that inventory uses, and smsim's seeding from
// the same text. Lines are numbered in order, a header is a line that
// begins with "[", a setting's code holds no "=" and its value is trimmed;
// every section gives one key whose fields hold only values the format can
// give; a file smsim accepts leaves a module that keeps its promises and
// holds exactly the keys inventory reads.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "base/text.hpp"
#include "check.hpp"
#include "keyfile/keyfile.hpp"
#include "module.hpp"
#include "module_check.hpp"
#include "seed.hpp"

namespace {

// Walks the lines and returns the number of sections.
std::size_t checkLines(std::string_view text) {
  keyfile::Cursor c{text};
  std::size_t sections = 0;
  int number = 0;
  while (const std::optional<keyfile::Line> line = keyfile::Next(c)) {
    FUZZ_CHECK(line->number == ++number);
    FUZZ_CHECK(!(line->header && line->setting));
    if (line->header) {
      ++sections;
      FUZZ_CHECK(line->key >= -9 && line->key <= 99);
    }
    if (line->setting) {
      FUZZ_CHECK(line->code.find('=') == std::string_view::npos);
      FUZZ_CHECK(line->value.find('=') == std::string_view::npos);
      FUZZ_CHECK(base::TrimSpace(line->value) == line->value);
    }
  }
  FUZZ_CHECK(c.rest.empty());
  return sections;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const base::Result<std::vector<api::Key>> parsed = keyfile::Parse(text);
  const std::size_t sections = checkLines(text);
  if (!parsed) {
    // The one refusal: more keys than a file may define.
    FUZZ_CHECK(sections > keyfile::kMaxKeys);
    return 0;
  }
  const std::vector<api::Key>& keys = *parsed;
  FUZZ_CHECK(keys.size() == sections);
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
