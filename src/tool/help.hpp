#pragma once
// --help and --version, the only words a tool reads before its settings.

#include <string_view>

namespace tool {

// When the tool's only argument is "--help" or "--version": its usage line
// ("usage: NAME FILE", FILE empty for a tool without one) and what it does,
// or "NAME VERSION", on standard output, and exit 0
// (1 when standard output cannot be written). Anything else, "./--help"
// and "--help" beside another argument included, returns at once and goes
// on as before. Called first in main, before the settings are read.
void HelpOrVersion(int argc, char** argv, std::string_view name,
                   std::string_view file = "");

}  // namespace tool
