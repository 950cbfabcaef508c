#pragma once
// The start and the end every tool shares.

#include <string_view>

#include "base/error.hpp"

namespace tool {

// Guards the standard descriptors, ignores SIGPIPE, reads the settings,
// connects to env::Config.Device and catches interrupts. A bad settings
// file or a failed connection is a fatal stop. Called once, before the
// job.
void Start();

// HelpOrVersion, Start, then the tool's file argument; further ones are
// ignored. Without it "usage: load vkload-resp.txt" goes to standard error
// unprefixed, and the process exits with status 1 after `Close`.
const char* StartWithFile(int argc, char** argv, std::string_view name,
                          std::string_view file);

// Logs the job's error unless it is of kind Logged, closes the connection
// and returns the exit status: 0, `status` after a failure, or 128 + the
// signal's number after an interrupt. Called last in main.
int Finish(const base::Result<void>& done, int status = 1);

// Logs `err` and returns the exit status as Finish does, without closing
// the connection: for a job that ends at once.
int Abandon(const base::Error& err, int status);

}  // namespace tool
