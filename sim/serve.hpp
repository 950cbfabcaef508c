#pragma once
// smsim's loop, in one thread: it takes one client at a time on each
// listener, passes each command to the module and sends its reply back in
// the form the command came in, with the fault options applied.

#include <string>
#include <vector>

#include "listen.hpp"
#include "module.hpp"
#include "state.hpp"

namespace sim {

struct Setup {
  std::vector<std::string> unix_paths;  // Socket files to make.
  std::vector<TcpAddress> tcp;
  std::vector<std::string> pty;  // Links to make to new pseudo-terminals.
  std::string journal;           // File to append to; empty for none.
  long delay_ms = 0;             // Before each reply.
  long drop_after = 0;           // Hang up in that reply; 0 for never.
  bool zero_prefix = false;      // A 0x00 byte before each network reply.
  // Where each change goes before its reply; null to keep nothing.
  const StateFile* state = nullptr;
};

// Opens the journal and every listener, logs "listening on …" for each and
// then "ready: 2 slots, 3 keys", answers commands until SIGINT, SIGTERM or
// SIGHUP, then removes the socket files and links it made and returns 0. A
// journal or listener that cannot be made, a journal line that cannot be
// written, or a failure of the loop itself, is a fatal stop after the files
// made so far are removed. With a state file, a command that changes the
// module is answered only once the change is saved; when the save fails,
// the change is undone, logged, and answered with kNotKept, unless it
// failed after the new file took the old one's place: then smsim stops
// without a reply, as for a journal line. Called once.
int Serve(Module& m, const Setup& setup);

}  // namespace sim
