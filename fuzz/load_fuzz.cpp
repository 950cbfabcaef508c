// load's handling of a key-load response file, up to what it would send:
// walkKeyFile on the file's content. The first byte picks the link's form
// and the call at which the sending side fails (none when 0). The slot
// request and then every key line come out in file order, each as the
// printable-string field of its whole line (nothing cut), comments and
// empty lines skipped; every command fits the form's bounds; a failure of
// the sending side ends the walk with its own error, at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "check.hpp"
#include "lines.hpp"
#include "load/load.hpp"
#include "sts6/frame.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const bool network = data[0] & 1;
  const std::size_t fail_at = data[0] >> 1;
  const std::string_view text = fuzz::Text(data + 1, size - 1);

  std::vector<load::KeyLine> sent;
  const base::Result<void> done =
      load::walkKeyFile("f.txt", text, network,
                        [&](const load::KeyLine& line) -> base::Result<void> {
                          sent.push_back(line);
                          if (sent.size() == fail_at)
                            return std::unexpected(base::Errorf("no"));
                          return {};
                        });

  // The lines that must become commands, by the file format.
  const fuzz::Lines file = fuzz::SplitLines(text);
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string_view line = file.lines[i];
    if (i == 0 || !(line.empty() || line.starts_with('#'))) {
      numbers.push_back(i + 1);
    }
  }

  FUZZ_CHECK(sent.size() <= numbers.size());
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const load::KeyLine& line = sent[k];
    FUZZ_CHECK(line.number == numbers[k]);
    FUZZ_CHECK(line.kind ==
               (k == 0 ? load::LineKind::Request : load::LineKind::Key));
    const std::string_view whole = file.lines[line.number - 1];
    FUZZ_CHECK(line.field == sts6::PrStr(whole));
    FUZZ_CHECK(line.field.size() - 1 <= 65534);
    std::size_t kept = 0;
    for (char c : whole)
      kept += c >= 32 && c <= 125;
    FUZZ_CHECK(line.field.size() - 1 == kept);
    if (network) {
      const std::string cmd =
          k == 0 ? sts6::FormatCommand("SM?KR%s~", {line.field})
                 : sts6::FormatCommand("SM?KL%s~%s~", {"", line.field});
      FUZZ_CHECK(cmd.size() <= sts6::kMaxNetCommand);
    }
  }
  if (fail_at > 0 && fail_at <= numbers.size() && done.has_value()) {
    FUZZ_CHECK(false);  // The sending side failed and the walk went on.
  }
  if (!done) {
    if (fail_at > 0 && sent.size() == fail_at) {
      FUZZ_CHECK(done.error().Text() == "no");
    } else {
      FUZZ_CHECK(done.error().Text().starts_with("error "));
    }
    return 0;
  }
  FUZZ_CHECK(!text.empty() && !file.too_long);
  FUZZ_CHECK(sent.size() == numbers.size());
  return 0;
}
