#pragma once
// Standard descriptors: the start-up guard that keeps descriptors 0, 1 and
// 2 from being taken by the module link or an input file, and the checked
// write of a tool's output to standard output.

#include <string_view>

namespace base {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: 0
// read-only, 1 and 2 write-only, and remembers a closed standard output
// for WriteOutput. Called first in main, before anything else opens a
// descriptor. When /dev/null cannot be opened that is a fatal stop:
// "open /dev/null: No such file or directory".
void OpenStdFds();

// Writes all of `data` to standard output, retrying short and interrupted
// writes. Returns true when all of it was written. On a failed write it
// logs "failed to write <what>: write standard output: <reason>" (for
// instance "No space left on device", or "Bad file descriptor" when
// standard output was closed at start) and returns false; a reader that has
// gone (EPIPE) is no news to anyone, so that failure is not logged. Needs
// SIGPIPE ignored to see a broken pipe at all.
bool WriteOutput(std::string_view data, std::string_view what);

}  // namespace base
