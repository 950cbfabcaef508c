#pragma once
// One vending key with its attributes, as the module reports it or a
// simulator key file describes it. A new record is all zero.

#include <cstdint>
#include <string>

#include "base/time.hpp"

namespace api {

// The key's algorithm generation; 0 when unknown.
enum Version : std::int32_t { V4 = 4, V6 = 6 };

struct Key {
  std::int32_t KeyID = 0;      // "id"
  base::Time Activedate;       // "activedate"
  base::Time BaseDate;         // "baseDate"
  float CurrencyLimit = 0;     // "currencyLimit"
  ::api::Version Version{};    // "version"
  std::int32_t SGC = 0;        // "sgc"
  base::Time EndDate;          // "endDate"
  std::string KmcName;         // "kmc"
  std::int32_t Type = 0;       // "type"
  std::int32_t UnitLimit = 0;  // "unitLimit"
  std::int32_t Expiry = 0;     // "ken"
  std::int32_t Revision = 0;   // "krn"

  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace api
