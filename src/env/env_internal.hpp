#pragma once
// The settings reader behind env::Init, without the process-wide values and
// without the fatal stop, so that tests can run it on a directory of their
// own.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "env/env.hpp"

namespace env::internal {

// The values env::Init stores, defaults applied.
struct Values {
  std::vector<std::string> APIEnable;
  std::string Device;
  std::string Simulator;
  std::string SimulatorInit;
  bool STSDebug = false;
  std::map<std::string, API> Remote;

  friend bool operator==(const Values&, const Values&) = default;
};

// The built-in Simulator address, fixed when the program is built.
extern const std::string_view kSimulatorDefault;

// Finds the settings file "tally" (with the first of the known extensions
// that names an existing non-directory, or none) in the absolute directory
// `dir`, parses it as TOML and converts the values. Errors: the file is not
// found, cannot be opened or read (system error text with the path), or is
// not valid TOML ("While parsing config: (line, column): ...").
base::Result<Values> Load(const std::string& dir);

}  // namespace env::internal
