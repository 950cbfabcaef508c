#include "solicit/armor.hpp"

#include <cstddef>

#include "base/text.hpp"

namespace solicit {
namespace {

constexpr std::string_view kMark = "--STS:";
constexpr std::size_t kLine = 64;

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
  std::string_view first = base::TrimSpace(body.substr(0, eol));
  if (!first.starts_with(kMark) || !first.ends_with("BEGINS--")) return "";
  std::string out;
  while (eol != std::string_view::npos) {
    body.remove_prefix(eol + 1);
    eol = body.find('\n');
    std::string_view line = body.substr(0, eol);
    // Tested before trimming: an indented end line is body text.
    if (line.starts_with(kMark)) break;
    out.append(base::TrimSpace(line));
  }
  return out;
}

}  // namespace solicit
