#pragma once
// The start and end of every tool: standard descriptors, SIGPIPE, settings
// and the module connection before the tool looks at its command line; the
// job's error logged and the exit status picked after it.

#include <string_view>

#include "base/error.hpp"

namespace tool {

// Guards the standard descriptors, ignores SIGPIPE (a reader that leaves
// early makes a failed write, not a death by signal), reads the settings
// and connects to env::Config.Device. A bad settings file or a failed
// connection is a fatal stop. Called first in main.
void Start();

// HelpOrVersion, Start, then the one argument of a tool that takes a file, returned as
// given; further arguments are ignored. Without it the usage line ("usage:
// load vkload-resp.txt") goes to standard error, unprefixed, and the
// process exits with status 1 after `Close`.
const char* StartWithFile(int argc, char** argv, std::string_view name,
                          std::string_view file);

// Logs the job's error unless it is of kind Logged, closes the connection
// and returns the exit status: 0 after success, `status` after a failure,
// 128 + the signal's number after an interrupt. Called last in main.
int Finish(const base::Result<void>& done, int status = 1);

// As Finish after a failure, without closing the connection (the process
// exit releases it): for a job that ends at once.
int Abandon(const base::Error& err, int status);

}  // namespace tool
