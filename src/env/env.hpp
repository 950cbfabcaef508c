#pragma once
// Settings: read once from ./etc/tally.toml before a tool does anything
// else, then read-only.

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
  // "sts_timeout" in seconds, a number or a string holding one ("5"): the
  // bound of a connect and of the wait for the serial lock; a send or a
  // reply fails when no byte moves for that long, or when the whole takes
  // longer than that and twice its time at 115,200 baud. 0, no bound, when
  // absent, not above 0 or not finite.
  double STSTimeout = 0;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The process's settings, written once by Init.
inline Settings Config;

// The largest settings file read, in bytes; a real one is under 1 KiB.
inline constexpr std::size_t kMaxSettings = 16384;

// The deepest nesting of tables, arrays and values that Parse takes.
inline constexpr int kMaxDepth = 64;

// The settings in the TOML text `content`, defaults applied. Errors are
// placed by line and column: "While parsing config: (3, 7): expected '=',
// saw '\n'". Pure.
base::Result<Settings> Parse(std::string_view content);

// Reads the settings file into Config. Called once at start, before
// Config is read. Any failure is a fatal stop: "failed to read in the
// config file: Config File "tally" Not Found in "[/srv/etc]"".
void Init();

}  // namespace env
