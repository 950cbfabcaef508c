// smsim's state file reader (ParseState), which reads whatever an operator
// or a crash left under --state. A file it refuses is named by its line; a
// file it takes gives a module that keeps its promises, and writing that
// module out gives a file that reads back as the same module and then
// writes out the same again.

#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "module.hpp"
#include "module_check.hpp"
#include "state.hpp"

namespace {

std::size_t lines(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n + (text.empty() || text.back() != '\n');
}

void checkSame(const sim::Module& want, const sim::Module& got) {
  FUZZ_CHECK(want.slots.size() == got.slots.size());
  for (std::size_t i = 0; i < want.slots.size(); ++i) {
    FUZZ_CHECK(want.slots[i].name == got.slots[i].name);
    FUZZ_CHECK(want.slots[i].state == got.slots[i].state);
    FUZZ_CHECK(want.slots[i].kmc == got.slots[i].kmc);
    FUZZ_CHECK(want.slots[i].keys == got.slots[i].keys);
  }
  FUZZ_CHECK(want.keys == got.keys);
  FUZZ_CHECK(want.ledger == got.ledger);
  FUZZ_CHECK(want.ledger_bytes == got.ledger_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const base::Result<sim::Module> read = sim::ParseState(text);
  if (!read) {
    // "line N: why", N a line of the file (1 for an empty one).
    const std::string& why = read.error().Text();
    FUZZ_CHECK(why.starts_with("line "));
    const std::size_t colon = why.find(": ");
    FUZZ_CHECK(colon != std::string::npos && colon > 5);
    const std::size_t n = std::stoul(why.substr(5, colon - 5));
    FUZZ_CHECK(n >= 1 && n <= lines(text));
    return 0;
  }
  const sim::Module& m = *read;
  fuzz::CheckModule(m);
  FUZZ_CHECK(m.fail.empty());
  const std::string written = sim::FormatState(m);
  const base::Result<sim::Module> again = sim::ParseState(written);
  FUZZ_CHECK(again.has_value());
  checkSame(m, *again);
  FUZZ_CHECK(sim::FormatState(*again) == written);
  return 0;
}
