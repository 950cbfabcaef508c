#include "sts6/ptvd.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"
#include "sts6/frame.hpp"

namespace sts6 {

namespace {

constexpr std::size_t kMaxField = kMaxStr + 1;  // Letter included.

bool kept(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b >= 32 && b <= 125;
}

}  // namespace

std::string PrInt(std::int32_t i) {
  char field[12] = {'N'};  // N-2147483648 at the longest.
  return std::string(field,
                     std::to_chars(field + 1, field + sizeof field, i).ptr);
}

std::string PrStr(std::string_view s) {
  // Every byte of a multi-byte UTF-8 character is 128 or more, and so is a
  // stray byte that begins none: dropping each such byte on its own drops
  // the same bytes as decoding the characters would.
  std::string out = "P";
  for (char c : s) {
    if (out.size() >= kMaxField) break;
    if (kept(c)) out += c;
  }
  return out;
}

std::size_t KeptSize(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), kept));
}

base::Result<std::string> PrStrWhole(std::string_view s, bool network,
                                     std::size_t rest) {
  std::size_t max = kMaxStr;
  const char* what = "a field";
  // The frame holds the rest of the command, the letter "P" and the value.
  if (network && FrameRoom(rest + 1) < max) {
    max = FrameRoom(rest + 1);
    what = "a network frame";
  }
  const std::size_t n = KeptSize(s);
  if (n > max) {
    return std::unexpected(base::Errorf(
        "too long for {}: {} characters after encoding, at most {}", what, n,
        max));
  }
  return PrStr(s);
}

std::string RdStr(std::string_view s) {
  if (s.empty()) return "";
  return std::string(s.substr(1));
}

std::int32_t RdInt(std::string_view s) {
  if (s.empty()) return 0;
  return base::ParseInt32(s.substr(1));
}

std::vector<std::string> Strings(const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (const std::string& f : fields) {
    out.push_back(RdStr(f));
  }
  return out;
}

}  // namespace sts6
