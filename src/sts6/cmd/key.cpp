#include "sts6/cmd/key.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "base/time.hpp"
#include "env/env.hpp"
#include "sts6/cmd/key_internal.hpp"
#include "sts6/cmd/slot.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

namespace cmd {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the run of digits at `i`.
std::size_t digitsAt(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && isDigit(s[i + n]))
    ++n;
  return n;
}

// Plain decimal text only: [+-] (d+[.d*] | .d+) [(e|E)[+-]d+].
bool isDecimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t whole = digitsAt(s, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    fraction = digitsAt(s, ++i);
    i += fraction;
  }
  if (whole == 0 && fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = digitsAt(s, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == s.size();
}

base::Time dateOf(std::string_view value) {
  return base::ParseCompactUTC(value).value_or(base::Time{});
}

}  // namespace

float parseLimit(std::string_view text) {
  if (!isDecimal(text)) return 0;
  // strtof rounds correctly and gives an infinity or a zero beyond the
  // float range; the tools never leave the "C" locale, and the text is
  // plain decimal, so none of strtof's other number forms comes in.
  std::string copy(text);
  return std::strtof(copy.c_str(), nullptr);
}

api::Key parseAttributes(std::int32_t key, std::string_view list) {
  std::vector<std::string_view> items;
  for (;;) {
    std::size_t semi = list.find(';');
    items.push_back(list.substr(0, semi));
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  api::Key k;
  k.KeyID = key;
  // The last two items are not attributes.
  std::size_t examined = items.size() < 2 ? 0 : items.size() - 2;
  for (std::size_t i = 0; i < examined; ++i) {
    std::string_view item = items[i];
    if (item.size() < 3) continue;
    std::string_view code = item.substr(0, 3);
    std::string_view value = item.substr(3);
    if (code == "ACT") {
      k.Activedate = dateOf(value);
    } else if (code == "BDT") {
      k.BaseDate = dateOf(value);
    } else if (code == "CLM") {
      k.CurrencyLimit = parseLimit(value);
    } else if (code == "DKG") {
      k.Version = value == "04" ? api::V6 : api::V4;
    } else if (code == "IUT") {
      k.EndDate = dateOf(value);
    } else if (code == "KEN") {
      k.Expiry = sts6::ParseInt32(value);
    } else if (code == "KRN") {
      k.Revision = sts6::ParseInt32(value);
    } else if (code == "KSL") {
      k.KmcName = std::string(value);
    } else if (code == "KTC") {
      k.Type = sts6::ParseInt32(value);
    } else if (code == "SGC") {
      k.SGC = sts6::ParseInt32(value);
    } else if (code == "ULM") {
      k.UnitLimit = sts6::ParseInt32(value);
    }
  }
  return k;
}

base::Result<api::Key> ReadKey(std::int32_t key) {
  sts6::Reply r = sts6::Query("SM?GA%s~", {sts6::PrInt(key)});
  if (!r.ok()) {
    return std::unexpected(base::Wrapf(
        *r.err, "failed to query vending key's attributes: {}", r.err->Text()));
  }
  const std::vector<std::string>& body = r.res.Body;
  // An empty first field has not even its type letter: no attributes.
  if (body.empty() || body[0].empty()) return parseAttributes(key, "");
  return parseAttributes(key, sts6::RdStr(body[0]));
}

base::Result<std::vector<api::Key>> readKeys(const std::string& slotKey) {
  base::Result<Slot> slot = ReadSlot(slotKey);
  if (!slot) return std::unexpected(std::move(slot.error()));
  std::vector<api::Key> keys;
  for (std::int32_t number : slot->Keys) {
    base::Result<api::Key> k = ReadKey(number);
    if (!k) return std::unexpected(std::move(k.error()));
    keys.push_back(std::move(*k));
  }
  return keys;
}

base::Result<std::vector<api::Key>> readAllKeys() {
  base::Result<std::vector<std::string>> names = SlotKeys();
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<api::Key> all;
  for (const std::string& name : *names) {
    base::Result<std::vector<api::Key>> keys = readKeys(name);
    if (!keys) return std::unexpected(std::move(keys.error()));
    for (api::Key& k : *keys)
      all.push_back(std::move(k));
  }
  return all;
}

void Init() {
  if (!env::Config.SimulatorInit.empty()) {
    Keys = simulatorInit(env::Config.SimulatorInit);
    return;
  }
  base::Result<std::vector<api::Key>> keys = readAllKeys();
  if (!keys) {
    base::Log(keys.error().Text());
    // The listing is useless without every key; the process exit releases
    // the connection, so nothing is closed here.
    std::_Exit(2);
  }
  Keys = std::move(*keys);
}

}  // namespace cmd
