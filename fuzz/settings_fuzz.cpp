// The settings reader, from the bytes of a settings file to the values
// (env::Parse): the TOML reader, the depth bound, case folding,
// lookup by dotted key and conversion. It either refuses the text with a
// "While parsing config: (line, column): " error or gives values that keep
// their defaults' promises (a device and a simulator address, one Remote
// entry per enabled name); a leading byte-order mark changes nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "env/env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const base::Result<env::Settings> v = env::Parse(text);
  if (!v) {
    FUZZ_CHECK(v.error().Text().starts_with("While parsing config: ("));
  } else {
    FUZZ_CHECK(!v->Device.empty());
    FUZZ_CHECK(!v->Simulator.empty());
    FUZZ_CHECK(v->Remote.size() <= v->APIEnable.size());
    for (const std::string& name : v->APIEnable) {
      FUZZ_CHECK(v->Remote.at(name).Name == name);
    }
  }
  if (!text.starts_with("\xEF\xBB\xBF")) {
    const auto marked = env::Parse("\xEF\xBB\xBF" + std::string(text));
    FUZZ_CHECK(marked.has_value() == v.has_value());
    if (v) FUZZ_CHECK(*marked == *v);
    if (!v) FUZZ_CHECK(marked.error().Text() == v.error().Text());
  }
  return 0;
}
