#include "solicit/armor.hpp"

#include <cstddef>

namespace solicit {
namespace {

constexpr std::string_view kMark = "--STS:";
constexpr std::size_t kLine = 64;

// The Unicode space characters beyond ASCII, UTF-8 encoded: NEL, NBSP,
// OGHAM SPACE MARK, EN QUAD to HAIR SPACE, LINE and PARAGRAPH SEPARATOR,
// NARROW NBSP, MEDIUM MATHEMATICAL SPACE, IDEOGRAPHIC SPACE.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Length of the white space character at the start of `s`, or 0.
std::size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.front())) return 1;
  for (std::string_view w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

// Length of the white space character at the end of `s`, or 0. A complete
// sequence at the end is the last character: its lead byte is the nearest
// one looking back.
std::size_t trailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.back())) return 1;
  for (std::string_view w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (std::size_t n = leadingSpace(s))
    s.remove_prefix(n);
  while (std::size_t n = trailingSpace(s))
    s.remove_suffix(n);
  return s;
}

}  // namespace

std::string prArmor(std::string_view rectype, std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / kLine * 2 + 2 * rectype.size() + 40);
  out.append(kMark).append(rectype).append(" BEGINS--\r\n");
  std::size_t i = kLine;
  for (; body.size() > i; i += kLine) {
    out.append(body.substr(i - kLine, kLine)).append("\r\n");
  }
  // The remaining 1 to 64 bytes, or an empty line for an empty body.
  out.append(body.substr(i - kLine)).append("\r\n");
  out.append(kMark).append(rectype).append(" ENDS--");
  return out;
}

std::string rdArmor(std::string_view body) {
  std::size_t eol = body.find('\n');
  std::string_view first = trim(body.substr(0, eol));
  if (!first.starts_with(kMark) || !first.ends_with("BEGINS--")) return "";
  std::string out;
  while (eol != std::string_view::npos) {
    body.remove_prefix(eol + 1);
    eol = body.find('\n');
    std::string_view line = body.substr(0, eol);
    // Tested before trimming: an indented end line is body text.
    if (line.starts_with(kMark)) break;
    out.append(trim(line));
  }
  return out;
}

}  // namespace solicit
