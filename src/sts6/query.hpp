#pragma once
// One command and its reply: format, send, receive, and the reply taken
// apart (sts6/reply.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "sts6/command.hpp"
#include "sts6/reply.hpp"

namespace sts6 {

// Fills each "%s" of `format` in turn with the next of `args` (the
// arguments are not scanned again), sends the command and reads its
// reply. The Reply holds the record on every way out and, on a failure,
// an error that says why: for instance "sts6: " and the record as
// ResponseText writes it for a status other than 0. Nothing is sent when
// the command is malformed or too long for a network frame, once an
// interrupt has come ("interrupted by SIGINT"), or when the module has
// sent bytes since the last reply ended: the exchange is then out of step
// and every later reply would answer another command. Never stops the
// process itself, though the link beneath may (see Recv). Between
// `Connect` and `Close`.
Reply Query(std::string_view format, const std::vector<std::string>& args = {});

}  // namespace sts6
