#pragma once
// One vending key with its attributes, as the module reports it or a
// simulator key file describes it; a new record is all zero. The module's
// code for each field is in cmd::kAttributes.

#include <cstdint>
#include <string>

#include "base/time.hpp"

namespace api {

// The key's algorithm generation; 0 when unknown.
enum Version : std::int32_t { V4 = 4, V6 = 6 };

struct Key {
  std::int32_t KeyID = 0;
  base::Time Activedate;
  base::Time BaseDate;
  float CurrencyLimit = 0;
  ::api::Version Version{};
  std::int32_t SGC = 0;
  base::Time EndDate;
  std::string KmcName;
  std::int32_t Type = 0;
  std::int32_t UnitLimit = 0;
  std::int32_t Expiry = 0;
  std::int32_t Revision = 0;

  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace api
