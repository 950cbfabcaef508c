#pragma once
// The one connection to the security module: a serial device, a
// Unix-domain socket or a TCP address. A failed open and a failed network
// read stop the process; a send returns its failure, a serial read what
// it got.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sts6 {

// Opens `device`: TCP when the text holds an IPv4 address and a port (the
// whole text is dialled), else the serial device or Unix-domain socket it
// names. Returns only with the link open; otherwise the process stops,
// with "expected serial device or unix domain socket <device>", "can't
// connect server: <reason>" or a serial set-up message. Called once.
void Connect(const std::string& device);

// Whether commands travel in network frames (a socket), not on a serial
// line. Between `Connect` and `Close`.
bool Framed();

// Releases the lock and closes the link, if open. A failed unlock is a
// fatal stop: "unlock err: <reason>".
void Close();

// Sends one command in the link's form. With sts_timeout set, fails when
// the line takes no byte for that long, or the whole takes longer than
// sts_timeout and twice its wire time at 115,200 baud ("command timed out
// after 2s"); other write failures show at the reply's read.
base::Result<void> Send(std::string_view cmd);

// One reply, bounded as Send is. Serial: through the first carriage
// return; a failed read is logged ("read errorEOF") and gives what came.
// Network: one frame's payload; a failed read is a fatal stop ("recv
// error EOF"), as is a read after `Close` ("recv error link not open").
std::string Recv();

// Module bytes for a message: quoted, past 64 bytes only their start and
// their count: "SM!GL00PA~..."... (1048577 bytes).
std::string Shown(std::string_view bytes);

// Fails when the module has sent anything since the last reply ended, for
// it would pass for the next command's reply: "out of step with the
// module: it sent "..." unasked" (kind Stopped).
base::Result<void> InStep();

// After a run's last exchange: InStep, once the module has had a grace to
// send what it still owes (twice the longest reply of the run plus 20
// microseconds, within sts_timeout and 2 s), failing as "after the last
// command: out of step ...". A reply later than that, or one just after a
// command went out, no check can see.
base::Result<void> LastInStep();

}  // namespace sts6
