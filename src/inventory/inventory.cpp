#include "inventory/inventory.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/stdfds.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key.hpp"

namespace inventory {

namespace {

// Room for six numbers of eleven characters with their separators, and a
// base date of an ordinary year with a fraction.
constexpr std::size_t kRowSize = 128;

void appendRow(std::string& row, const api::Key& k) {
  for (std::int32_t v : {k.KeyID, k.SGC, static_cast<std::int32_t>(k.Version),
                         k.Type, k.Revision, k.Expiry}) {
    char field[16];  // "-2147483648, " at the longest.
    char* end = std::to_chars(field, field + 11, v).ptr;
    *end++ = ',';
    *end++ = ' ';
    row.append(field, end);
  }
  row += '"';
  base::AppendTimeText(row, k.BaseDate);
  row += "\"\n";
}

}  // namespace

std::string Row(const api::Key& k) {
  std::string row;
  row.reserve(kRowSize);
  appendRow(row, k);
  return row;
}

bool List() {
  constexpr std::string_view kWhat = "the key listing";
  if (!base::WriteOutput(kHeading, kWhat)) return false;
  std::string row;  // One buffer for every row.
  row.reserve(kRowSize);
  for (const api::Key& k : cmd::Keys) {
    row.clear();
    appendRow(row, k);
    if (!base::WriteOutput(row, kWhat)) return false;
  }
  return true;
}

}  // namespace inventory
