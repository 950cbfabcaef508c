#pragma once
// The attributes of a vending key as the module lists them in its reply to
// SM?GA: ";"-separated items, each a three-letter code and its value, as in
// "KEN255;KRN1;DKG04". One table names every code and the Key field it
// fills, for the key listing that reads such lists and for smsim that
// writes them.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "api/key.hpp"
#include "base/time.hpp"

namespace cmd {

// The Key field an attribute fills; its type says how the value reads.
using AttributeField =
    std::variant<base::Time api::Key::*, float api::Key::*,
                 api::Version api::Key::*, std::int32_t api::Key::*,
                 std::string api::Key::*>;

struct Attribute {
  std::string_view code;
  AttributeField field;
};

// Every attribute, in the order the module lists them. Dates are
// YYYYMMDDTHHMMSSZ in UTC; DKG is "04" for V6 and anything else for V4.
inline constexpr Attribute kAttributes[] = {
    {"ACT", &api::Key::Activedate},    {"BDT", &api::Key::BaseDate},
    {"CLM", &api::Key::CurrencyLimit}, {"DKG", &api::Key::Version},
    {"IUT", &api::Key::EndDate},       {"KEN", &api::Key::Expiry},
    {"KRN", &api::Key::Revision},      {"KSL", &api::Key::KmcName},
    {"KTC", &api::Key::Type},          {"SGC", &api::Key::SGC},
    {"ULM", &api::Key::UnitLimit},
};

// The entry for `code`, compared exactly; null for a code not in the table.
const Attribute* FindAttribute(std::string_view code);

// A key record for `key` from an attribute list such as
// "ACT20240131T235959Z;DKG04;X;Y", of which the last two items are not
// examined. Items shorter than three characters and unknown codes are
// skipped, a later item overwrites an earlier one of the same code, and a
// value that does not read gives the field's zero; a list of fewer than
// two items gives a record with only KeyID set. Never fails.
api::Key ParseAttributes(std::int32_t key, std::string_view list);

// The value of a CLM attribute: plain decimal text (optional sign, digits
// with an optional point, optional exponent) rounded to the nearest float;
// beyond the float range it is an infinity of its sign, below it a zero.
// Any other text, hexadecimal and "inf" or "nan" words included, gives 0.
float ParseLimit(std::string_view text);

}  // namespace cmd
