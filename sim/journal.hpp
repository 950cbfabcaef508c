#pragma once
// smsim's journal: one line per command received, appended to a file as
// the command is taken. The lines hold credit texts and key lines, so the
// file is created readable by its owner only and is never written through
// a symbolic link.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sim {

// Opens `path` for appending, creating it with mode 0600 when it is
// missing (an existing file keeps its mode). Errors: "--journal PATH: a
// symbolic link; give the file itself" when `path` is one, "--journal
// PATH: not a regular file; give a file, new or existing" for a device, a
// FIFO, a directory or a socket, or the failed call ("open PATH:
// Permission denied").
base::Result<int> OpenJournal(const std::string& path);

// Appends `line` whole to the journal `fd` opened on `path`. Errors:
// "journal PATH: write: No space left on device".
std::optional<base::Error> AppendJournal(int fd, const std::string& path,
                                         std::string_view line);

// One journal line: the arrival time in UTC with microseconds, the
// listener kind, the reply status and the command text in double quotes
// with backslash escapes, as in
// "2024-01-31T23:59:59.123456Z unix 00 \"SM?KQPA1~\"" and a line feed.
std::string JournalLine(std::chrono::system_clock::time_point at,
                        std::string_view listener, int status,
                        std::string_view text);

}  // namespace sim
