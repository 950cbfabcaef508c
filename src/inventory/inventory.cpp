#include "inventory/inventory.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/interrupt.hpp"
#include "base/stdfds.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key.hpp"

namespace inventory {

namespace {

// Six numbers of up to eleven characters, each with its comma and space,
// and the base date in quotes with the line feed.
constexpr std::size_t kRowMax = 6 * 13 + 1 + base::kTimeTextMax + 2;

// The row of `k`, made in place and appended at once.
void appendRow(std::string& row, const api::Key& k) {
  char text[kRowMax];
  char* end = text;
  for (std::int32_t v : {k.KeyID, k.SGC, static_cast<std::int32_t>(k.Version),
                         k.Type, k.Revision, k.Expiry}) {
    end = std::to_chars(end, end + 11, v).ptr;
    *end++ = ',';
    *end++ = ' ';
  }
  *end++ = '"';
  end = base::PutTimeText(end, k.BaseDate);
  *end++ = '"';
  *end++ = '\n';
  row.append(text, end);
}

}  // namespace

std::string Row(const api::Key& k) {
  std::string row;
  appendRow(row, k);
  return row;
}

base::Result<void> List() {
  constexpr std::string_view kWhat = "the key listing";
  // An interrupted run lists nothing, not even keys it has read whole.
  if (std::optional<base::Error> stop = base::InterruptError()) {
    return std::unexpected(std::move(*stop));
  }
  if (base::Result<void> w = base::WriteOutput(kHeading, kWhat); !w) return w;
  std::string row;  // One buffer for every row.
  row.reserve(kRowMax);
  for (const api::Key& k : cmd::Keys) {
    row.clear();
    appendRow(row, k);
    if (base::Result<void> w = base::WriteOutput(row, kWhat); !w) return w;
  }
  // Written whole: an interrupt now changes nothing the operator has.
  base::Complete();
  return {};
}

}  // namespace inventory
