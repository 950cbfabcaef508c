#include "sts6/cmd/attribute.hpp"

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "sts6/ptvd.hpp"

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

// Sets the field `a` names from `value`, as leniently as the listing reads.
struct SetLenient {
  api::Key& k;
  std::string_view value;

  void operator()(base::Time api::Key::*f) const {
    k.*f = base::ParseCompactUTC(value).value_or(base::Time{});
  }
  void operator()(float api::Key::*f) const { k.*f = ParseLimit(value); }
  void operator()(api::Version api::Key::*f) const {
    k.*f = value == "04" ? api::V6 : api::V4;
  }
  void operator()(std::int32_t api::Key::*f) const {
    k.*f = sts6::ParseInt32(value);
  }
  void operator()(std::string api::Key::*f) const { k.*f = value; }
};

}  // namespace

const Attribute* FindAttribute(std::string_view code) {
  for (const Attribute& a : kAttributes) {
    if (a.code == code) return &a;
  }
  return nullptr;
}

float ParseLimit(std::string_view text) {
  if (!isDecimal(text)) return 0;
  // strtof rounds correctly and gives an infinity or a zero beyond the
  // float range; the tools never leave the "C" locale, and the text is
  // plain decimal, so none of strtof's other number forms comes in.
  std::string copy(text);
  return std::strtof(copy.c_str(), nullptr);
}

api::Key ParseAttributes(std::int32_t key, std::string_view list) {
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
    if (const Attribute* a = FindAttribute(item.substr(0, 3))) {
      std::visit(SetLenient{k, item.substr(3)}, a->field);
    }
  }
  return k;
}

}  // namespace cmd
