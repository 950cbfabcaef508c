#pragma once
// Standard descriptors: the start-up guard that keeps descriptors 0, 1 and
// 2 from being taken by the module link or an input file, and the checked
// write of a tool's output to standard output.

#include <string_view>

#include "base/error.hpp"

namespace base {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: 0
// read-only, 1 and 2 write-only, and remembers a closed standard output
// for WriteOutput. Called first in main, before anything else opens a
// descriptor. When /dev/null cannot be opened that is a fatal stop:
// "open /dev/null: No such file or directory".
void OpenStdFds();

// Writes all of `data` to standard output. Fails with an error of kind
// Logged, after logging it: "failed to write the key listing: write
// standard output: No space left on device"; standard output closed at
// start fails as "Bad file descriptor", and a reader that has gone (EPIPE)
// is not logged. Needs SIGPIPE ignored to see that.
Result<void> WriteOutput(std::string_view data, std::string_view what);

}  // namespace base
