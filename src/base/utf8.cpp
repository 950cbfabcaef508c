/*
 * Decodes the sequence at the front of a text and encodes single code points, keeping no state;
 * the lead byte fixes the length and the second byte's range.
 */
#include "base/utf8.hpp"

namespace base {
namespace {

bool continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf8At(std::string_view s, char32_t& r) {
  if (s.empty()) return 0;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = at(0);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // Allowed range of the second byte.
  if (b0 < 0x80) {
    r = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    r = b0 & 0x0F;
    // E0 with a second byte below A0 would spell a value under 0x800, an overlong form; ED with A0
    // or more would spell a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The size test must come first, or at(1) could read past the end. When this returns 0, r
  // already holds the lead byte's bits.
  if (s.size() < n || at(1) < lo || at(1) > hi) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (!continuation(at(i))) return 0;
    r = (r << 6) | (at(i) & 0x3F);
  }
  return n;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+202E becomes E2 80 AE: four bits, then six and six.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace base
