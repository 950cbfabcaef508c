#pragma once
// The start of every tool, in the one order they all keep: standard
// descriptors, SIGPIPE, settings, then the module connection, all before
// the tool looks at its own command line.

#include <string_view>

namespace tool {

// Opens /dev/null on closed standard descriptors, ignores SIGPIPE (a
// reader that leaves early makes a failed write, not a death by signal),
// reads the settings and connects to env::Config.Device. A bad settings
// file or a failed connection is a fatal stop. Called first in main.
void Start();

// Start, then the one argument of a tool that takes a file, returned as
// given; further arguments are ignored. Without it: writes "usage: <argv0>
// <file>" (the tool's name when there is no argv[0]) to standard error
// without the log prefix, closes the connection and exits with status 1.
const char* StartWithFile(int argc, char** argv, std::string_view name,
                          std::string_view file);

}  // namespace tool
