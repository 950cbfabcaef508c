#include "sts6/ptvd.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace sts6 {

namespace {

constexpr std::size_t kMaxField = 65535;  // Letter included.

}  // namespace

std::string PrInt(std::int32_t i) {
  return fmt::format("N{}", i);
}

std::string PrStr(std::string_view s) {
  // Every byte of a multi-byte UTF-8 character is 128 or more, and so is a
  // stray byte that begins none: dropping each such byte on its own drops
  // the same bytes as decoding the characters would.
  std::string out = "P";
  for (char c : s) {
    if (out.size() >= kMaxField) break;
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 32 && b <= 125) out += c;
  }
  return out;
}

std::string RdStr(std::string_view s) {
  if (s.empty()) return "";
  return std::string(s.substr(1));
}

std::int32_t RdInt(std::string_view s) {
  if (s.empty()) return 0;
  return ParseInt32(s.substr(1));
}

std::vector<std::string> Strings(const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (const std::string& f : fields) {
    out.push_back(RdStr(f));
  }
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
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > kMax + 1) value = kMax + 1;
  }
  if (negative) return static_cast<std::int32_t>(std::max(-value, kMin));
  return static_cast<std::int32_t>(std::min(value, kMax));
}

}  // namespace sts6
