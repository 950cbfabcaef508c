#pragma once
// The log: standard error, each line after the local date and time
// "YYYY/MM/DD HH:MM:SS ". Fatalf logs and ends the process at once.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

// Writes one entry, with a line feed when `message` lacks one, in one
// write. Never fails: a log that cannot be written has no one to tell.
void Log(std::string_view message);

// The entry Log writes for `message` at the current time.
std::string LogLine(std::string_view message);

// Reads the local zone's offset from UTC, once; a logged line reads it
// too. Not from a signal handler.
void ReadLocalZone();

// For a signal handler, which cannot read the zone: whether it has been
// read, and its offset east of UTC in seconds (0 before).
bool LocalZoneKnown();
int LocalZoneOffset();

template <typename... A>
void Logf(fmt::format_string<A...> f, A&&... a) {
  Log(fmt::format(f, std::forward<A>(a)...));
}

// The exit status of a fatal stop: 1, unless a program whose statuses
// mean other things sets it first in main (keycheck: 3, "unknown").
inline int FatalStatus = 1;

// When set, Fatal hands it the message before logging it, for a program
// that must say why in one more place.
inline void (*FatalNote)(std::string_view message) = nullptr;

// Logs `message` and exits with status FatalStatus without any clean-up.
[[noreturn]] void Fatal(std::string_view message);

template <typename... A>
[[noreturn]] void Fatalf(fmt::format_string<A...> f, A&&... a) {
  Fatal(fmt::format(f, std::forward<A>(a)...));
}

}  // namespace base
