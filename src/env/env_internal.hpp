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

// Finds the settings file "tally" (with the first of the known extensions
// that names an existing non-directory, or none) in the absolute directory
// `dir`, reads it with base::ReadFile (at most kMaxSettings bytes) and
// parses it. Errors: "Config File "tally" Not Found in "[<dir>]"", the
// read error (system text with the path), or Parse's error.
base::Result<Settings> Load(const std::string& dir);

}  // namespace env::internal
