// allowance's handling of a vending-credit file, up to the credit text it
// would send: creditText on the content held in memory. The first byte picks
// the link's form. The credit text is the lines other than the two marker
// lines, joined with nothing between them; a file with a carriage return inside
// a line, a line too long to read or a text too long for the form is refused,
// and nothing else is.

#include <cstdint>
#include <string>
#include <string_view>

#include "allowance/allowance.hpp"
#include "check.hpp"
#include "lines.hpp"
#include "sts6/frame.hpp"
#include "sts6/query.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const bool network = data[0] & 1;
  const std::string_view text = fuzz::Text(data + 1, size - 1);
  const base::Result<std::string> credit =
      allowance::creditText("t.txt", text, network);

  const fuzz::Lines file = fuzz::SplitLines(text);
  std::string want;
  bool refused = file.too_long;
  for (std::string_view line : file.lines) {
    if (line == "--VENDCREDIT BEGINS--" || line == "--VENDCREDIT ENDS--") {
      continue;
    }
    refused = refused || line.find('\r') != std::string_view::npos;
    want += line;
  }
  const std::size_t bound =
      network ? sts6::kMaxNetCommand - std::string_view("SM?CIH~").size()
              : std::size_t{1} << 20;
  refused = refused || want.size() > bound;
  FUZZ_CHECK(credit.has_value() == !refused);
  if (credit) {
    FUZZ_CHECK(*credit == want);
    if (network) {
      FUZZ_CHECK(sts6::FormatCommand("SM?CIH%s~", {*credit}).size() <=
                 sts6::kMaxNetCommand);
    }
  } else {
    FUZZ_CHECK(credit.error().Text().starts_with("error "));
  }
  return 0;
}
