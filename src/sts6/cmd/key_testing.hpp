#pragma once
// Test support for the key reads: a failed comparison of Key records shows
// every field of both. Used by the tests only.

#include <ostream>

#include <fmt/format.h>

#include "api/key.hpp"
#include "base/time.hpp"

namespace api {

inline void PrintTo(const Key& k, std::ostream* os) {
  *os << fmt::format(
      "Key{{id {} act {} base {} clm {} ver {} sgc {} end {} kmc \"{}\" "
      "type {} ulm {} ken {} krn {}}}",
      k.KeyID, base::TimeText(k.Activedate), base::TimeText(k.BaseDate),
      k.CurrencyLimit, static_cast<int>(k.Version), k.SGC,
      base::TimeText(k.EndDate), k.KmcName, k.Type, k.UnitLimit, k.Expiry,
      k.Revision);
}

}  // namespace api
