#pragma once
// The key-load request: one "SM?KC%s~" query for the public key in an
// armored file, its answer as a "VKLOAD.REQ.1" block.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace solicit {

// The request block for the public key in `file` (no final line feed).
// Nothing is sent when the file cannot be read ("failed to open file
// \"pk.txt\": open pk.txt: No such file or directory") or its key is too
// long; otherwise the query can fail, or its reply hold no request field.
// Between `Connect` and `Close`.
base::Result<std::string> keysReq(const std::string& file);

// keysReq's block and a line feed on standard output, in one write; a
// failed write has been logged by base::WriteOutput (kind Logged).
base::Result<void> writeRequest(const std::string& file);

// The field the request command carries for the public-key file content
// `text`: PrStr of its armored body, whole. Errors, with nothing cut: "too
// long for a field: 65535 characters after encoding, at most 65534", and
// with `network` "too long for a network frame: 65518 characters after
// encoding, at most 65517".
base::Result<std::string> keyField(std::string_view text, bool network);

}  // namespace solicit
