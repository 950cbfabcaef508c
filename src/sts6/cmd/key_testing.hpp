#pragma once
// Test support for the key reads: a failed comparison of Key records shows
// every field of both, and keys as a simulator key file gives them are
// written in one call. Used by the tests only.

#include <cstdint>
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

// A key with the fields a simulator key file can set; the others zero.
inline Key FileKey(std::int32_t id, std::int32_t ken = 0, std::int32_t krn = 0,
                   std::int32_t sgc = 0, std::int32_t version = 0,
                   std::int32_t type = 0, base::Time base = {}) {
  Key k;
  k.KeyID = id;
  k.Expiry = ken;
  k.Revision = krn;
  k.SGC = sgc;
  k.Version = static_cast<Version>(version);
  k.Type = type;
  k.BaseDate = base;
  return k;
}

}  // namespace api
