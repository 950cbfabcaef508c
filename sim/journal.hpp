#pragma once
// smsim's journal: one line per command received, appended as the command
// is taken. It holds credit texts and key lines, so it is made mode 0600.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sim {

// Opens `path` for appending, creating it when missing. Refuses a
// symbolic link or anything but a regular file, as in "--journal PATH: a
// symbolic link; give the file itself", or gives the failed call.
base::Result<int> OpenJournal(const std::string& path);

// Appends `line` whole: "journal PATH: write: No space left on device".
std::optional<base::Error> AppendJournal(int fd, const std::string& path,
                                         std::string_view line);

// One journal line with its line feed, the command quoted:
// "2024-01-31T23:59:59.123456Z unix 00 \"SM?KQPA1~\"".
std::string JournalLine(std::chrono::system_clock::time_point at,
                        std::string_view listener, int status,
                        std::string_view text);

}  // namespace sim
