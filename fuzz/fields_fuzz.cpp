// Field writers and readers (PrInt, PrStr, RdStr, RdInt, Strings) on any
// bytes: what PrStr writes is a printable-string field that reads back and
// writes again unchanged; RdInt agrees with a plain reading of its rules;
// PrInt and RdInt round trip.

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "sts6/ptvd.hpp"

namespace {

// RdInt's rules, read straight: an optional sign and at least one digit,
// nothing else; beyond 32 bits the nearest limit; anything else 0.
std::int32_t expectedInt(std::string_view field) {
  if (field.empty()) return 0;
  std::string_view t = field.substr(1);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return 0;
  long double v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

void checkPrStr(std::string_view s) {
  const std::string p = sts6::PrStr(s);
  FUZZ_CHECK(!p.empty() && p[0] == 'P');
  FUZZ_CHECK(p.size() <= 65535);
  std::size_t kept = 0;  // Bytes of s that the filter lets through.
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 32 && b <= 125) ++kept;
  }
  FUZZ_CHECK(p.size() == 1 + std::min<std::size_t>(kept, 65534));
  for (std::size_t i = 1; i < p.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(p[i]);
    FUZZ_CHECK(b >= 32 && b <= 125);
  }
  const std::string value = sts6::RdStr(p);
  FUZZ_CHECK(value == p.substr(1));
  FUZZ_CHECK(sts6::PrStr(value) == p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view s = fuzz::Text(data, size);
  checkPrStr(s);

  FUZZ_CHECK(sts6::RdStr(s) == (s.empty() ? "" : s.substr(1)));
  FUZZ_CHECK(sts6::RdInt(s) == expectedInt(s));

  std::int32_t i = 0;
  std::memcpy(&i, data, std::min(size, sizeof i));
  const std::string n = sts6::PrInt(i);
  FUZZ_CHECK(n == "N" + std::to_string(i));
  FUZZ_CHECK(sts6::RdInt(n) == i);

  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t t; (t = s.find('~', start)) != std::string_view::npos;
       start = t + 1) {
    fields.emplace_back(s.substr(start, t - start));
  }
  fields.emplace_back(s.substr(start));
  const std::vector<std::string> values = sts6::Strings(fields);
  FUZZ_CHECK(values.size() == fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    FUZZ_CHECK(values[k] == sts6::RdStr(fields[k]));
  }
  return 0;
}
