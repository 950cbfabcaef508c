#pragma once
// smsim's loop, in one thread: one client at a time on each listener, its
// commands answered in the form they came in, with the fault options.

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

// Opens the journal and the listeners, logs "ready: 2 slots, 3 keys",
// answers until SIGINT, SIGTERM or SIGHUP, removes the files it made and
// returns 0. With a state file a change is answered once saved, or undone
// and answered kNotKept. A listener or journal line that fails, a save
// failed `in_place` or a failed poll is a fatal stop after the files are
// removed. Called once.
int Serve(Module& m, const Setup& setup);

}  // namespace sim
