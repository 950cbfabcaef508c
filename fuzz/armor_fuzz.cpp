// Armored blocks: rdArmor on any text, and prArmor followed by rdArmor.
// The first byte of the input splits it into a record type and a body.
// rdArmor never returns a line break; a block that prArmor wrote reads
// back as its body with the line breaks taken out, wherever no 64-byte
// piece of the body begins or ends with white space or begins with the
// marker (the cases where trimming or the end test must change it).

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "check.hpp"
#include "solicit/armor.hpp"

namespace {

constexpr std::size_t kLine = 64;

bool piecesRoundTrip(std::string_view body) {
  for (std::size_t i = 0; i < body.size(); i += kLine) {
    std::string_view piece = body.substr(i, kLine);
    if (base::TrimSpace(piece) != piece) return false;
    if (piece.starts_with("--STS:")) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const std::string read = solicit::rdArmor(text);
  FUZZ_CHECK(read.find('\n') == std::string::npos);
  FUZZ_CHECK(read.size() <= text.size());

  if (size == 0) return 0;
  const std::size_t split = std::min<std::size_t>(data[0] % 32, size - 1);
  std::string rectype(text.substr(1, split));
  // A record type is one word on the begin line; a line feed in it would
  // end that line.
  std::replace(rectype.begin(), rectype.end(), '\n', '.');
  const std::string_view body = text.substr(1 + split);

  const std::string block = solicit::prArmor(rectype, body);
  FUZZ_CHECK(block.starts_with("--STS:" + rectype + " BEGINS--\r\n"));
  FUZZ_CHECK(block.ends_with("--STS:" + rectype + " ENDS--"));
  const std::size_t lines =
      body.empty() ? 1 : (body.size() + kLine - 1) / kLine;
  FUZZ_CHECK(block.size() ==
             body.size() + 2 * lines + 2 * rectype.size() + 6 + 11 + 6 + 7);

  std::string flat(body);
  std::erase(flat, '\n');
  const std::string back = solicit::rdArmor(block);
  if (body.find('\n') == std::string_view::npos && piecesRoundTrip(body)) {
    FUZZ_CHECK(back == flat);
  }
  FUZZ_CHECK(back.size() <= flat.size());
  return 0;
}
