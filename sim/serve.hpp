#pragma once
// The listeners of smsim and its loop, in one thread: Unix-domain and TCP
// sockets that take one client at a time, pseudo-terminals behind a link.
// Each command goes to the module, and its reply back in the form the
// command came in, with the fault options applied.

#include <cstdint>
#include <string>
#include <vector>

#include "module.hpp"

namespace sim {

struct TcpAddress {
  std::string host;        // Dotted IPv4.
  std::uint16_t port = 0;  // 0: a free port, named in the log.
};

struct Setup {
  std::vector<std::string> unix_paths;  // Socket files to make.
  std::vector<TcpAddress> tcp;
  std::vector<std::string> pty;  // Links to make to new pseudo-terminals.
  std::string journal;           // File to append to; empty for none.
  long delay_ms = 0;             // Before each reply.
  long drop_after = 0;           // Hang up in that reply; 0 for never.
  bool zero_prefix = false;      // A 0x00 byte before each network reply.
};

// Opens the journal and every listener, logs "listening on …" for each and
// then "ready: …", answers commands until SIGINT, SIGTERM or SIGHUP, then
// removes the socket files and links it made and returns 0. A listener
// that cannot be made, or a failure of the loop itself, is a fatal stop
// after the files made so far are removed. Called once.
int Serve(Module& m, const Setup& setup);

}  // namespace sim
