#pragma once
// Settings: read once from ./etc/tally.toml (searched by base name "tally"
// in the directory ./etc) before a tool does anything else, then read-only.

#include <map>
#include <string>
#include <vector>

namespace env {

// One remote endpoint; kept for other components, unused by the tools.
struct API {
  std::string Name;  // As written in APIEnable.
  std::string URL;
  std::string Token;
  std::vector<std::string> Portals;
  bool Debug = false;

  friend bool operator==(const API&, const API&) = default;
};

inline std::vector<std::string> APIEnable;
inline std::string Device;     // Module connection; "/dev/ttyACM0" if unset.
inline std::string Simulator;  // address:port; built-in default if unset.
inline std::string SimulatorInit;  // Simulator key file; empty for none.
inline bool STSDebug = false;      // Log every line sent and received.
inline std::map<std::string, API> Remote;

// Finds, reads and converts the settings file. Any failure to find, read
// or parse it is a fatal stop ("failed to read in the config file: ...").
void Init();

}  // namespace env
