#pragma once
// Standard descriptors: kept from the link and input files, and checked
// writes to standard output.

#include <string_view>

#include "base/error.hpp"

namespace base {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before
// anything else opens one. A failed open is a fatal stop: "open /dev/null:
// No such file or directory".
void OpenStdFds();

// Writes all of `data` to standard output. Fails with kind Logged after
// logging "failed to write the key listing: write standard output: No
// space left on device" (EPIPE is not logged; SIGPIPE must be ignored).
// Standard output closed at start fails as EBADF.
Result<void> WriteOutput(std::string_view data, std::string_view what);

}  // namespace base
