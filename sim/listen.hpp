#pragma once
// smsim's listeners: a Unix-domain socket, a TCP port, a pseudo-terminal
// behind a symbolic link. After an error nothing of one remains.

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

// Listens at `path`, replacing a socket file nobody answers on (logged);
// anything else there is refused: "--unix PATH: in use: a running program
// (another smsim?) answers on this socket".
base::Result<Listener> ListenUnix(const std::string& path);

// Listens on TCP at `addr`: "bind 127.0.0.1:5100: Address already in use".
base::Result<Listener> ListenTcp(const TcpAddress& addr);

// Removes the socket file of `l` if it is still the one made.
void RemoveSocket(const Listener& l);

// A pseudo-terminal in raw mode at 115200 baud.
struct Pty {
  int master = -1;  // Non-blocking.
  int slave = -1;   // Held open so that the master never sees a hang-up.
  std::string slave_path;
};

// Opens a pseudo-terminal and makes `link` a symbolic link to its slave,
// replacing a link to a /dev/pts/N that is gone (logged); anything else
// there is refused: "--pty LINK: the path exists".
base::Result<Pty> OpenPty(const std::string& link);

// Moves `link` to a new pseudo-terminal in one step; the old one is the
// caller's to close.
base::Result<Pty> ReopenPty(const std::string& link);

// Closes both sides of `p`.
void ClosePty(Pty& p);

// Removes `link` if it still points at `slave_path`.
void RemoveLink(const std::string& link, const std::string& slave_path);

}  // namespace sim
