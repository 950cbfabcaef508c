#pragma once
// Key attributes by the table of codes (cmd::kAttributes): the list SM?GA
// answers, and the lines of a key-load response file, read strictly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/key.hpp"
#include "base/error.hpp"
#include "sts6/cmd/attribute.hpp"

namespace sim {

// An optional sign and digits within 32 bits; otherwise nullopt.
std::optional<std::int32_t> StrictInt(std::string_view s);

// Sets the field `a` names from `value`. Errors name the value and what it
// should be: "ACT value \"2024\" is not a date YYYYMMDDTHHMMSSZ".
std::optional<base::Error> SetStrict(api::Key& key, const cmd::Attribute& a,
                                     std::string_view value);

// The value of attribute `a` of `key` as the attribute list gives it;
// nullopt for DKG of a key without a version, which the list leaves out.
std::optional<std::string> AttributeValue(const api::Key& key,
                                          const cmd::Attribute& a);

// The attribute list SM?GA answers for `key` in a slot with KMC `kmc`:
// "ACT…;BDT…;…;KSL<kmc>;…;ULM…;END;".
std::string AttributeList(const api::Key& key, std::string_view kmc);

// A key line: KID and the key number, then any attributes but KSL. Errors
// name the item: "unknown code \"FOO\"", "code KID given twice".
base::Result<api::Key> ParseKeyLine(std::string_view line);

// The slot request, line 1 of a key-load response file: "SLT<name>" and
// optionally "KSL<kmc>" (kDefaultKmc when left out). Errors as
// ParseKeyLine's.
struct SlotRequest {
  std::string name;
  std::string kmc;
};
base::Result<SlotRequest> ParseSlotRequest(std::string_view line);

}  // namespace sim
