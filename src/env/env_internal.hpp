#pragma once
// The file search behind env::Init, without the fatal stop, so that tests
// can run it on a directory of their own.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "env/env.hpp"

namespace env::internal {

// The built-in Simulator address, fixed when the program is built.
extern const std::string_view kSimulatorDefault;

// Finds the settings file "tally", with the first known extension (or none)
// that names a non-directory, in the absolute directory `dir`, and parses
// it. Errors: "Config File "tally" Not Found in "[<dir>]"", the read error
// or Parse's.
base::Result<Settings> Load(const std::string& dir);

}  // namespace env::internal
