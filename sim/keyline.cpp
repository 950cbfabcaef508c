/*
 * Turns text items of the form code plus value into key fields and slot names, and key fields back
 * into text. Both line parsers first split their line with itemsOf, then go through the items in
 * order and stop at the first bad one. The type of the member pointer in an attribute's field
 * decides how a value is read or written: SetStrict visits it with ReadStrict, AttributeValue with
 * WriteValue. A new field type therefore needs an overload in both visitors. No state is kept
 * between calls.
 */
#include "keyline.hpp"

#include <charconv>
#include <cmath>
#include <expected>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/time.hpp"
#include "module.hpp"

namespace sim {

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Takes off a "+" that stands before digits; "+-1" is no number.
bool dropPlus(std::string_view& s) {
  // std::from_chars takes a leading "-" but no "+", so the plus is taken off here: "+7" goes on as
  // "7". A lone "+" passes as an empty text, which is why the callers test for empty after this
  // call and not before.
  if (s.empty() || s[0] != '+') return true;
  s.remove_prefix(1);
  return s.empty() || s[0] != '-';
}

std::optional<float> strictFloat(std::string_view s) {
  float v = 0;
  if (!dropPlus(s) || s.empty()) return std::nullopt;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  // The end test refuses trailing text, as in "1.5x". from_chars also reads "inf" and "nan", so
  // those need a test of their own.
  if (ec != std::errc{} || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "YYYYMMDDTHHMMSSZ", or the empty text for the zero time ("no date").
std::string compact(const base::Time& t) {
  return t.IsZero() ? "" : base::CompactUTC(t);
}

base::Error badValue(std::string_view code, std::string_view value,
                     std::string_view want) {
  return base::Errorf("{} value {} is not {}", code, base::Quote(value), want);
}

// Reads one value into its field by the field's type; the text of what a
// value should be when it does not read.
struct ReadStrict {
  // The call operators give nullopt once the field is set. When they give a text instead, the
  // field still has its old value.
  api::Key& k;
  std::string_view value;

  std::optional<std::string> operator()(base::Time api::Key::*f) const {
    // The counterpart of compact, which writes the zero time as an empty text.
    if (value.empty()) {
      k.*f = base::Time{};
      return std::nullopt;
    }
    std::optional<base::Time> t = base::ParseCompactUTC(value);
    if (!t) return "a date YYYYMMDDTHHMMSSZ";
    k.*f = *t;
    return std::nullopt;
  }
  std::optional<std::string> operator()(float api::Key::*f) const {
    std::optional<float> v = strictFloat(value);
    if (!v) return "a finite decimal number";
    k.*f = *v;
    return std::nullopt;
  }
  std::optional<std::string> operator()(api::Version api::Key::*f) const {
    // Any value but "04" reads as V4, an empty one too, so this overload refuses nothing.
    k.*f = value == "04" ? api::V6 : api::V4;
    return std::nullopt;
  }
  std::optional<std::string> operator()(std::int32_t api::Key::*f) const {
    std::optional<std::int32_t> v = StrictInt(value);
    if (!v) return "a 32-bit decimal integer";
    k.*f = *v;
    return std::nullopt;
  }
  std::optional<std::string> operator()(std::string api::Key::*f) const {
    k.*f = value;
    return std::nullopt;
  }
};

// Writes one field in the form its attribute value takes.
struct WriteValue {
  const api::Key& k;

  std::string operator()(base::Time api::Key::*f) const {
    return compact(k.*f);
  }
  std::string operator()(float api::Key::*f) const {
    // With no precision given, fmt writes the shortest decimal text that reads back as the same
    // float.
    return fmt::format("{}", k.*f);
  }
  std::string operator()(api::Version api::Key::*f) const {
    // AttributeValue leaves out a DKG whose version is neither V4 nor V6 before it visits, so "02"
    // stands for V4.
    return k.*f == api::V6 ? "04" : "02";
  }
  std::string operator()(std::int32_t api::Key::*f) const {
    return fmt::format("{}", k.*f);
  }
  std::string operator()(std::string api::Key::*f) const { return k.*f; }
};

// Splits a key-load line into its items (empty ones dropped), each a code
// of three characters and a value. Refuses short items and repeated codes.
base::Result<Items> itemsOf(std::string_view line) {
  // Items keep the order of the line, and a value may be empty: "KID7;;ACT" gives KID with "7" and
  // ACT with "".
  Items items;
  std::set<std::string> seen;
  while (!line.empty()) {
    std::size_t semi = line.find(';');
    std::string_view item = line.substr(0, semi);
    // The last item may have no ";" behind it. Adding 1 to npos would wrap to 0 and take nothing
    // off, and the same item would come round again as a repeated code.
    line.remove_prefix(semi == std::string_view::npos ? line.size() : semi + 1);
    if (item.empty()) continue;
    if (item.size() < 3) {
      return std::unexpected(base::Errorf(
          "item {} is shorter than its three-letter code", base::Quote(item)));
    }
    std::string code(item.substr(0, 3));
    if (!seen.insert(code).second) {
      return std::unexpected(base::Errorf("code {} given twice", code));
    }
    items.emplace_back(code, std::string(item.substr(3)));
  }
  return items;
}

// The attribute a key line may give by `code`: any but KSL.
const cmd::Attribute* keyLineAttribute(std::string_view code) {
  // The KMC belongs to the slot and comes with the slot request. A KSL in a key line gets nullptr
  // here, so ParseKeyLine reports it as an unknown code.
  return code == "KSL" ? nullptr : cmd::FindAttribute(code);
}

}  // namespace

std::optional<std::int32_t> StrictInt(std::string_view s) {
  std::int32_t v = 0;
  if (!dropPlus(s) || s.empty()) return std::nullopt;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  // "2147483648" fails by the error code, being one above the 32-bit range; "12a" reads as 12 but
  // stops short of the end.
  if (ec != std::errc{} || p != end) return std::nullopt;
  return v;
}

std::optional<base::Error> SetStrict(api::Key& key, const cmd::Attribute& a,
                                     std::string_view value) {
  std::optional<std::string> want = std::visit(ReadStrict{key, value}, a.field);
  if (want) return badValue(a.code, value, *want);
  return std::nullopt;
}

std::optional<std::string> AttributeValue(const api::Key& key,
                                          const cmd::Attribute& a) {
  if (a.code == "DKG" && key.Version != api::V4 && key.Version != api::V6) {
    return std::nullopt;  // The reader then gives version 0.
  }
  return std::visit(WriteValue{key}, a.field);
}

std::string AttributeList(const api::Key& key, std::string_view kmc) {
  api::Key shown = key;
  // Set on a copy, so the list names the slot's KMC whatever the key itself holds.
  shown.KmcName = kmc;
  std::string list;
  for (const cmd::Attribute& a : cmd::kAttributes) {
    if (std::optional<std::string> v = AttributeValue(shown, a)) {
      list += fmt::format("{}{};", a.code, *v);
    }
  }
  // The reader leaves the last two items unread: END and the empty item
  // behind the final ";".
  return list + "END;";
}

base::Result<api::Key> ParseKeyLine(std::string_view line) {
  base::Result<Items> items = itemsOf(line);
  if (!items) return std::unexpected(items.error());
  api::Key key;
  // A flag is needed because KID0 is a valid key number, so KeyID alone cannot tell whether the
  // item was given.
  bool numbered = false;
  for (const auto& [code, value] : *items) {
    if (code == "KID") {
      std::optional<std::int32_t> id = StrictInt(value);
      if (!id) {
        return std::unexpected(
            badValue(code, value, "a 32-bit decimal integer"));
      }
      key.KeyID = *id;
      numbered = true;
    } else if (const cmd::Attribute* a = keyLineAttribute(code)) {
      if (auto e = SetStrict(key, *a, value)) return std::unexpected(*e);
    } else {
      return std::unexpected(
          base::Errorf("unknown code {}", base::Quote(code)));
    }
  }
  if (!numbered) {
    return std::unexpected(base::Errorf("no KID item (the key number)"));
  }
  return key;
}

base::Result<SlotRequest> ParseSlotRequest(std::string_view line) {
  base::Result<Items> items = itemsOf(line);
  if (!items) return std::unexpected(items.error());
  SlotRequest req{"", std::string(kDefaultKmc)};
  bool named = false;
  for (const auto& [code, value] : *items) {
    // Just these two codes get past here, which lets the assignment below treat whatever is not
    // SLT as KSL.
    if (code != "SLT" && code != "KSL") {
      return std::unexpected(
          base::Errorf("unknown code {}", base::Quote(code)));
    }
    if (!ValidName(value)) {
      return std::unexpected(badValue(
          code, value,
          fmt::format(
              "a name of 1 to {} letters, digits, \".\", \"_\" or \"-\"",
              kMaxName)));
    }
    (code == "SLT" ? req.name : req.kmc) = value;
    // Once set it stays set, so the order of the two items does not matter; a line with KSL alone
    // is refused after the loop.
    named = named || code == "SLT";
  }
  if (!named) {
    return std::unexpected(base::Errorf("no SLT item (the slot name)"));
  }
  return req;
}

}  // namespace sim
