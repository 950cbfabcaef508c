#pragma once
// Settings: read once from ./etc/tally.toml (searched by base name "tally"
// in the directory ./etc) before a tool does anything else, then read-only.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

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

// Every value of the settings file, defaults applied.
struct Settings {
  std::vector<std::string> APIEnable;
  std::string Device;         // Module connection; "/dev/ttyACM0" if unset.
  std::string Simulator;      // address:port; built-in default if unset.
  std::string SimulatorInit;  // Simulator key file; empty for none.
  bool STSDebug = false;      // Log every line sent and received.
  std::map<std::string, API> Remote;
  // Seconds that connecting, waiting for the serial lock, sending each
  // command and each reply may take, from "sts_timeout": a TOML integer
  // or float, or a string holding a decimal number ("5"). 0, no bound,
  // when the key is absent, not a number, not above 0 or infinite.
  double STSTimeout = 0;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The process's settings, written once by Init.
inline Settings Config;

// The largest settings file read, in bytes; a real one is under 1 KiB.
// The reader recurses once per table level as it finishes the tree, and a
// dotted key or header nests a table every two bytes: 16 KiB holds it to
// 8,192 levels, well within the stack under every build. The tree then
// takes at most about 200 times the text.
inline constexpr std::size_t kMaxSettings = 16384;

// The deepest nesting of tables, arrays and values that Parse takes: the
// reader itself refuses arrays and inline tables nested deeper.
inline constexpr int kMaxDepth = 64;

// The settings held in the TOML text `content` (a leading byte-order mark
// is skipped), defaults applied. Fails with an error value placed by line
// and column, the TOML reader's own or the depth bound's: "While parsing
// config: (3, 7): expected '=', saw '\n'". Any time; pure.
base::Result<Settings> Parse(std::string_view content);

// Finds ./etc/tally (known extensions tried in turn), reads and parses it
// and stores its values in Config. Called once at start, before Config is
// read. Any failure is a fatal stop: "failed to read in the config file:
// Config File "tally" Not Found in "[/srv/etc]"".
void Init();

}  // namespace env
