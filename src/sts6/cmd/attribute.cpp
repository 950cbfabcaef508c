#include "sts6/cmd/attribute.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <variant>

#include "base/text.hpp"

namespace cmd {

namespace {

// The length of the run of digits at `i`.
std::size_t digitsAt(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && base::IsDigit(s[i + n]))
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
    k.*f = base::ParseInt32(value);
  }
  void operator()(std::string api::Key::*f) const { k.*f = value; }
};

}  // namespace

namespace {

// Every code has three letters.
static_assert(std::all_of(std::begin(kAttributes), std::end(kAttributes),
                          [](const Attribute& a) {
                            return a.code.size() == 3;
                          }));

bool isCode(const Attribute& a, const char* code) {
  return a.code[0] == code[0] && a.code[1] == code[1] && a.code[2] == code[2];
}

// The entry for the three letters at `code`, searched from `from` on and
// then from the start; null when none has them. The module lists the
// attributes in table order, so starting after the last one found mostly
// finds the next at once.
const Attribute* findFrom(const char* code, std::size_t from) {
  const std::span<const Attribute> all(kAttributes);
  from = std::min(from, all.size());
  for (const Attribute& a : all.subspan(from)) {
    if (isCode(a, code)) return &a;
  }
  for (const Attribute& a : all.first(from)) {
    if (isCode(a, code)) return &a;
  }
  return nullptr;
}

}  // namespace

const Attribute* FindAttribute(std::string_view code) {
  return code.size() == 3 ? findFrom(code.data(), 0) : nullptr;
}

float ParseLimit(std::string_view text) {
  if (!isDecimal(text)) return 0;
  // from_chars rounds correctly, as strtof does, without a copy of the
  // text; it takes no "+", and leaves a value beyond the float range to
  // strtof, which gives an infinity or a zero there. The tools never
  // leave the "C" locale, and the text is plain decimal, so none of
  // strtof's other number forms comes in.
  const std::string_view unsigned_text = text[0] == '+' ? text.substr(1) : text;
  const char* const end = unsigned_text.data() + unsigned_text.size();
  float value = 0;
  if (auto [ptr, ec] = std::from_chars(unsigned_text.data(), end, value);
      ec == std::errc{} && ptr == end) {
    return value;
  }
  std::string copy(text);
  return std::strtof(copy.c_str(), nullptr);
}

api::Key ParseAttributes(std::int32_t key, std::string_view list) {
  api::Key k;
  k.KeyID = key;
  // The last two items are not attributes: only the text before the
  // second ";" from the end is examined.
  const std::size_t last = list.rfind(';');
  if (last == std::string_view::npos || last == 0) return k;
  const std::size_t cut = list.rfind(';', last - 1);
  if (cut == std::string_view::npos) return k;
  std::string_view examined = list.substr(0, cut);
  std::size_t next = 0;  // Where the next code is looked for first.
  for (;;) {
    // Views made from their bounds, since a dozen items come with each key.
    const std::size_t semi = examined.find(';');
    const std::size_t size =
        semi == std::string_view::npos ? examined.size() : semi;
    if (size >= 3) {
      const char* item = examined.data();
      if (const Attribute* a = findFrom(item, next)) {
        std::visit(SetLenient{k, std::string_view(item + 3, size - 3)},
                   a->field);
        next = static_cast<std::size_t>(a - kAttributes) + 1;
      }
    }
    if (semi == std::string_view::npos) break;
    examined.remove_prefix(semi + 1);
  }
  return k;
}

}  // namespace cmd
