#pragma once
// smsim's loop, in one thread: one client at a time on each listener, each
// command passed to the module and its reply sent back in the form the
// command came in, with the fault options applied.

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

// Opens the journal and the listeners, logs "ready: 2 slots, 3 keys" and
// answers commands until SIGINT, SIGTERM or SIGHUP; then removes the files
// it made and returns 0. With a state file, a change is answered once it
// is saved, or undone and answered kNotKept when the save fails before the
// rename. Any other failure (a listener, a journal line, a save that failed
// after the rename) is a fatal stop after the files are removed. Called
// once.
int Serve(Module& m, const Setup& setup);

}  // namespace sim
