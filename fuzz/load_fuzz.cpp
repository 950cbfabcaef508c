// load's handling of a key-load response file, up to what it would send:
// parseKeyFile on the file's content, then fitSlot with a slot name. The
// first byte picks the link's form and the slot name's length. The slot
// request and then every key line come out in file order, each as the
// printable-string field of its whole line (nothing cut), comments and
// lines with nothing the field keeps skipped; every command fits the
// form's bounds, with the slot name once fitSlot has passed.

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

namespace {

std::size_t keptIn(std::string_view line) {
  std::size_t kept = 0;
  for (char c : line)
    kept += c >= 32 && c <= 125;
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const bool network = data[0] & 1;
  const std::string slot(data[0] >> 1, 's');
  const std::string_view text = fuzz::Text(data + 1, size - 1);

  const base::Result<load::KeyFile> parsed =
      load::parseKeyFile("f.txt", text, network);

  // The lines that must become commands, by the file format.
  const fuzz::Lines file = fuzz::SplitLines(text);
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string_view line = file.lines[i];
    if (i == 0 || !(line.starts_with('#') || keptIn(line) == 0)) {
      numbers.push_back(i + 1);
    }
  }

  if (!parsed) {
    FUZZ_CHECK(parsed.error().Text().starts_with("error "));
    return 0;
  }
  FUZZ_CHECK(!text.empty() && !file.too_long);
  std::vector<load::KeyLine> sent = {parsed->request};
  sent.insert(sent.end(), parsed->keys.begin(), parsed->keys.end());
  FUZZ_CHECK(sent.size() == numbers.size());
  const bool fits = load::fitSlot("f.txt", *parsed, slot, network).has_value();
  bool all_fit = true;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const load::KeyLine& line = sent[k];
    FUZZ_CHECK(line.number == numbers[k]);
    const std::string_view whole = file.lines[line.number - 1];
    FUZZ_CHECK(line.field == sts6::PrStr(whole));
    FUZZ_CHECK(line.field.size() - 1 <= 65534);
    FUZZ_CHECK(line.field.size() - 1 == keptIn(whole));
    if (network) {
      const std::string cmd =
          k == 0 ? sts6::FormatCommand("SM?KR%s~", {line.field})
                 : sts6::FormatCommand("SM?KL%s~%s~", {"", line.field});
      FUZZ_CHECK(cmd.size() <= sts6::kMaxNetCommand);
      if (k > 0) {
        all_fit =
            all_fit &&
            sts6::FormatCommand("SM?KL%s~%s~", {slot, line.field}).size() <=
                sts6::kMaxNetCommand;
      }
    }
  }
  FUZZ_CHECK(fits == all_fit);
  return 0;
}
