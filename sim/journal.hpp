#pragma once
// smsim's journal: one line per command received, appended to a file as
// the command is taken.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sim {

// Opens `path` for appending, creating it when it is missing. Errors name
// the failed call: "open PATH: Permission denied".
base::Result<int> OpenJournal(const std::string& path);

// One journal line: the arrival time in UTC with microseconds, the
// listener kind, the reply status and the command text in double quotes
// with backslash escapes, as in
// "2024-01-31T23:59:59.123456Z unix 00 \"SM?KQPA1~\"" and a line feed.
std::string JournalLine(std::chrono::system_clock::time_point at,
                        std::string_view listener, int status,
                        std::string_view text);

}  // namespace sim
