#pragma once
// The one connection to the security module: a serial device (configured
// with stty, opened and exclusively locked), a Unix-domain socket or a TCP
// address. Serial mode sends bare command lines; network mode wraps them in
// frames. A failed open and a failed network read stop the process; a
// send returns its failure, a serial read what it got.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sts6 {

// Opens the connection named by `device`: a TCP connection when it holds
// an IPv4 address with a port (the whole text is dialled: what precedes its
// last colon must be a dotted-decimal address, what follows a port up to
// 65535), a serial device when it names a device node, a Unix-domain socket
// when it names a socket. Returns only with the connection open; otherwise
// the process has stopped, with "expected serial device or unix domain
// socket <device>", "can't connect server: <reason>" or one of the serial
// set-up messages. Called once.
void Connect(const std::string& device);

// Whether the open link is a socket, whose commands travel in network
// frames (and so are bounded by the frame's length), rather than a serial
// line. Between `Connect` and `Close`.
bool Framed();

// Releases the lock and closes the connection; does nothing when nothing
// is open. A failed unlock is a fatal stop: "unlock err: <reason>".
void Close();

// Sends one command text with its checksum, in the form of the link's
// mode, and flushes it. Fails only when sts_timeout is set and the line
// takes no byte for that long, or takes the whole slower than sts_timeout
// and twice its wire time at 115,200 baud ("command timed out after 2s");
// other write failures go unreported, the reply's read meets them.
// Between `Connect` and `Close`.
base::Result<void> Send(std::string_view cmd);

// Reads one reply, bounded as Send is when sts_timeout is set. Serial
// mode: up to and including the first carriage return; a failed read is
// logged ("read errorEOF") and yields what was read so far. Network mode: one frame's payload; a failed read is a fatal
// stop ("recv error EOF"). Between `Connect` and `Close`; after `Close` it
// stops the process with "recv error link not open".
std::string Recv();

// Module bytes for a message: quoted, and past 64 bytes only their start,
// then their count: "SM!GL00PA~..."... (1048577 bytes).
std::string Shown(std::string_view bytes);

// Whether the module has sent nothing since the last reply ended: bytes
// no command asked for would be taken for the next command's reply. Fails
// with "out of step with the module: it sent "..." unasked" (kind
// Stopped). In step when no link is open.
base::Result<void> InStep();

// After the last exchange of a run: fails, as Query does before a command,
// when the module sends anything after the last reply ended ("after the
// last command: out of step with the module: it sent "..." unasked"), for
// that reply may then have answered an earlier command. Waits a grace for
// it first: twice the longest reply of the run plus 20 microseconds,
// within sts_timeout when set and within 2 s. A reply later than that, or
// one that comes just after a command went out, no check can see.
base::Result<void> LastInStep();

}  // namespace sts6
