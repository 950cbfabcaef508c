/*
 * Finds white space by comparing raw UTF-8 bytes with one table, and reads 32-bit decimals.
 * SpaceAt and SpaceBefore return a byte count that is both the yes-or-no answer and the step
 * TrimSpace and Fields take. No state is kept between calls.
 */
#include "base/text.hpp"

#include <algorithm>
#include <limits>

namespace base {
namespace {

// No entry begins or ends with another, so their order does not affect a match.
constexpr std::string_view kSpaces[] = {
    " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085",
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
    "\u2029", "\u202F", "\u205F", "\u3000"};

}  // namespace

std::size_t SpaceAt(std::string_view s) {
  for (std::string_view sp : kSpaces) {
    if (s.starts_with(sp)) return sp.size();
  }
  return 0;
}

std::size_t SpaceBefore(std::string_view s) {
  for (std::string_view sp : kSpaces) {
    if (s.ends_with(sp)) return sp.size();
  }
  return 0;
}

std::string_view TrimSpace(std::string_view s) {
  while (std::size_t n = SpaceAt(s))
    s.remove_prefix(n);
  while (std::size_t n = SpaceBefore(s))
    s.remove_suffix(n);
  return s;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    std::size_t n = SpaceAt(s.substr(i));
    if (n == 0) {
      ++i;
      continue;
    }
    // Between adjacent spaces i equals start, so a run yields no empty word.
    if (i > start) out.emplace_back(s.substr(start, i - start));
    i += n;
    start = i;
  }
  if (i > start) out.emplace_back(s.substr(start, i - start));
  return out;
}

std::int32_t ParseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;  // Held within kMax + 1, so it never overflows.
  for (char c : text) {
    if (!IsDigit(c)) return 0;
    value = value * 10 + (c - '0');
    // Stopping at 2147483648 leaves room for the lower limit once negated; the loop goes on, so a
    // later non-digit still gives 0.
    if (value > kMax + 1) value = kMax + 1;
  }
  if (negative) return static_cast<std::int32_t>(std::max(-value, kMin));
  return static_cast<std::int32_t>(std::min(value, kMax));
}

}  // namespace base
