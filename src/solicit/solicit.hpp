#pragma once
// The key-load request: one "SM?KC%s~" query for an armored public key,
// its answer as a "VKLOAD.REQ.1" block.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace solicit {

// The request block for the public key in `file`, without a final line
// feed. Nothing is sent for a file that cannot be read ("failed to open
// file \"pk.txt\": open pk.txt: No such file or directory") or a key too
// long; else the query's failure or a reply without a request is returned.
// Between `Connect` and `Close`.
base::Result<std::string> keysReq(const std::string& file);

// keysReq's block and a line feed on standard output; a failed write is
// logged and returned as kind Logged.
base::Result<void> writeRequest(const std::string& file);

// PrStr of the armored body of the public-key file content `text`, whole:
// "too long for a network frame: 65518 characters after encoding, at most
// 65517".
base::Result<std::string> keyField(std::string_view text, bool network);

}  // namespace solicit
