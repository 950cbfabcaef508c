#pragma once
// --help and --version, the only words a tool reads before its settings.

#include <string_view>

namespace tool {

// When the only argument is "--help" or "--version", writes the usage line
// ("usage: NAME FILE") and what the tool does, or "NAME VERSION", and
// exits 0, or 1 when standard output cannot be written; otherwise returns.
// Called first in main, before the settings are read.
void HelpOrVersion(int argc, char** argv, std::string_view name,
                   std::string_view file = "");

}  // namespace tool
