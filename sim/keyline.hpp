#pragma once
// The module's reading and writing of key attributes, driven by the key
// listing's table of attribute codes (cmd::kAttributes): the attribute
// list SM?GA answers, and the two line kinds of a key-load response file,
// which use the same syntax of ";"-separated items, a three-letter code
// and its value. Unlike the listing, the module is strict: a value that
// does not read is refused, with the item named.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/key.hpp"
#include "base/error.hpp"
#include "sts6/cmd/attribute.hpp"

namespace sim {

// A decimal integer and nothing else: an optional sign and digits, within
// 32 bits. Any other text, the empty one included, gives nullopt.
std::optional<std::int32_t> StrictInt(std::string_view s);

// Sets the field `a` names from `value`: a date YYYYMMDDTHHMMSSZ or the
// empty text (no date); a finite decimal number; "04" for V6, anything else
// V4; a 32-bit decimal integer; any text. Errors name the value and what
// it should be: "ACT value \"2024\" is not a date YYYYMMDDTHHMMSSZ".
std::optional<base::Error> SetStrict(api::Key& key, const cmd::Attribute& a,
                                     std::string_view value);

// The value of attribute `a` of `key` as the attribute list gives it;
// nullopt for DKG of a key without a version, which the list leaves out.
std::optional<std::string> AttributeValue(const api::Key& key,
                                          const cmd::Attribute& a);

// The attribute list SM?GA answers for `key` in a slot with KMC `kmc`, the
// codes in table order, DKG left out for a key without a version and no
// date as an empty value, ending in "END;":
// "ACT…;BDT…;CLM…;DKG…;IUT…;KEN…;KRN…;KSL<kmc>;KTC…;SGC…;ULM…;END;".
std::string AttributeList(const api::Key& key, std::string_view kmc);

// A key line of a key-load response file: KID and the key number, then
// any attributes but KSL (a key's KMC name is its slot's). Errors name the
// item: "unknown code \"FOO\"", "code KID given twice", "no KID item (the
// key number)", "KEN value \"x\" is not a 32-bit decimal integer".
base::Result<api::Key> ParseKeyLine(std::string_view line);

// The slot request, line 1 of a key-load response file: "SLT<name>" and
// optionally "KSL<kmc>", each a valid name; the KMC name is kDefaultKmc
// when left out. Errors as ParseKeyLine's.
struct SlotRequest {
  std::string name;
  std::string kmc;
};
base::Result<SlotRequest> ParseSlotRequest(std::string_view line);

}  // namespace sim
