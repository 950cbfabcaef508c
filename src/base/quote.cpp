#include "base/quote.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

constexpr char kHex[] = "0123456789abcdef";
// Control characters with an escape of their own, and its letter.
constexpr std::string_view kControls = "\a\b\f\n\r\t\v";
constexpr std::string_view kControlNames = "abfnrtv";

// Code points past DEL that have no visible form: spaces other than the
// ASCII one, line and paragraph separators, format characters, private use,
// non-characters and the large unassigned areas. Smaller unassigned gaps
// stand as they are; the list only has to keep invisible text visible.
struct Range {
  char32_t lo, hi;
};
constexpr Range kHidden[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},    {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},    {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},    {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x3000, 0x3000},    {0xD800, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},    {0xFFF0, 0xFFFB},
    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},  {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
    {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF},  {0x323B0, 0xDFFFF},
    {0xE0000, 0xE00FF}, {0xE01F0, 0x10FFFF},
};

bool hidden(char32_t r) {
  const Range* it = std::upper_bound(
      std::begin(kHidden), std::end(kHidden), r,
      [](char32_t v, const Range& range) { return v < range.lo; });
  return it != std::begin(kHidden) && r <= std::prev(it)->hi;
}

std::optional<int> hexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

void appendHex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kHex[(v >> shift) & 0xF];
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    auto b = static_cast<unsigned char>(s.front());
    if (b < 0x80) {
      s.remove_prefix(1);
      std::size_t named = kControls.find(static_cast<char>(b));
      if (b == '"' || b == '\\') {
        out += '\\';
        out += static_cast<char>(b);
      } else if (named != std::string_view::npos) {
        out += '\\';
        out += kControlNames[named];
      } else if (b < 0x20 || b == 0x7F) {
        out += "\\x";
        appendHex(out, b, 2);
      } else {
        out += static_cast<char>(b);
      }
      continue;
    }
    char32_t r = 0;
    std::size_t n = Utf8At(s, r);
    if (n == 0) {
      out += "\\x";
      appendHex(out, b, 2);
      s.remove_prefix(1);
      continue;
    }
    if (!hidden(r)) {
      out += s.substr(0, n);
    } else if (r < 0x10000) {
      out += "\\u";
      appendHex(out, r, 4);
    } else {
      out += "\\U";
      appendHex(out, r, 8);
    }
    s.remove_prefix(n);
  }
  out += '"';
  return out;
}

std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size(); ++i) {
    char c = q[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == q.size()) return std::nullopt;
    c = q[i];
    std::size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (digits > 0) {
      if (q.size() - i - 1 < digits) return std::nullopt;
      std::uint32_t v = 0;
      for (std::size_t d = 1; d <= digits; ++d) {
        std::optional<int> h = hexDigit(q[i + d]);
        if (!h) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(*h);
      }
      i += digits;
      if (c == 'x') {
        out += static_cast<char>(v);
      } else if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return std::nullopt;
      } else {
        AppendUtf8(out, v);
      }
      continue;
    }
    constexpr std::string_view kFrom = "\\\"abfnrtv";
    constexpr std::string_view kTo = "\\\"\a\b\f\n\r\t\v";
    std::size_t k = kFrom.find(c);
    if (k == std::string_view::npos) return std::nullopt;
    out += kTo[k];
  }
  return out;
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto escape = [&out](std::string_view bytes) {
    for (char c : bytes) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(c), 2);
    }
  };
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s.front());
    char32_t r = 0;
    std::size_t n = b < 0x80 ? 1 : Utf8At(s, r);
    bool control = false;
    if (b < 0x80) {
      control = b < 0x20 && b != '\r' && b != '\n';
    } else if (n == 0) {  // A byte outside any UTF-8 sequence.
      control = b < 0xA0;
      n = 1;
    } else {
      control = r < 0xA0;
    }
    if (control) {
      escape(s.substr(0, n));
    } else {
      out += s.substr(0, n);
    }
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace base
