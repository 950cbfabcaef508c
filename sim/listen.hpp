#pragma once
// The listeners of smsim: a Unix-domain socket, a TCP port, and a
// pseudo-terminal behind a symbolic link. Each is made whole or not at
// all: after an error nothing of it stays open and no file of it remains.
// Files left by a run that was killed (a socket nobody answers on, a link
// to a terminal that is gone) are replaced; anything else is refused.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace sim {

struct TcpAddress {
  std::string host;        // Dotted IPv4.
  std::uint16_t port = 0;  // 0: a free port, which the label names.
};

// A listening socket, non-blocking and close-on-exec.
struct Listener {
  int fd = -1;
  std::string label;  // "unix /run/sm.sock" or "tcp 127.0.0.1:5100".
  std::string path;   // The socket file; empty for TCP.
  dev_t dev = 0;      // Which file that is, so that only it is removed.
  ino_t ino = 0;
};

// Listens on a Unix-domain socket at `path`, after removing a socket file
// there that refuses connections (logged: "removed the stale socket
// PATH"). Errors: "--unix PATH: in use: a running program (another
// smsim?) answers on this socket" for a socket that answers, "--unix PATH:
// the path exists" for anything else there,
// "--unix PATH: a socket path must be 1 to 107 bytes", or the failed call
// ("bind PATH: Permission denied").
base::Result<Listener> ListenUnix(const std::string& path);

// Listens on TCP at `addr`. Errors name the call and the address: "bind
// 127.0.0.1:5100: Address already in use".
base::Result<Listener> ListenTcp(const TcpAddress& addr);

// Removes the socket file of `l` if it is still the one ListenUnix made.
void RemoveSocket(const Listener& l);

// A pseudo-terminal in raw mode at 115200 baud.
struct Pty {
  int master = -1;  // Non-blocking.
  int slave = -1;   // Held open so that the master never sees a hang-up.
  std::string slave_path;
};

// Opens a pseudo-terminal and makes `link` a symbolic link to its slave
// side. A symbolic link at `link` to a pseudo-terminal (/dev/pts/N) that
// is gone, as a killed run leaves it, is replaced (logged: "removed the
// stale link LINK to /dev/pts/4"). Errors: "--pty LINK: the path exists:
// a link to TARGET, which is not a pseudo-terminal; only a link to one
// that is gone is replaced" for another dangling link, "--pty LINK: the
// path exists" for anything else there, or the failed call.
base::Result<Pty> OpenPty(const std::string& link);

// Opens a new pseudo-terminal and moves `link`, which points at the one
// that is being replaced, to it in one step, so a tool never finds the
// link missing. The old one is left to the caller.
base::Result<Pty> ReopenPty(const std::string& link);

// Closes both sides of `p`.
void ClosePty(Pty& p);

// Removes `link` if it still points at `slave_path`.
void RemoveLink(const std::string& link, const std::string& slave_path);

}  // namespace sim
