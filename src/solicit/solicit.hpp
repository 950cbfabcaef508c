#pragma once
// The key-load request: one "SM?KC%s~" query for the public key in an
// armored file, its answer as a "VKLOAD.REQ.1" block.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace solicit {

// The request block for the public key in `file` (no final line feed), or
// nullopt after the failure has been logged. Nothing is sent when the file
// cannot be read ("failed to open file \"pk.txt\": open pk.txt: No such
// file or directory", "failed to open file \"pk.txt\": read pk.txt: larger
// than 16777216 bytes") or the key is too long ("error public key in
// \"pk.txt\": " and keyField's error). Otherwise the query fails, or its
// reply holds no request field. Between `Connect` and `Close`.
std::optional<std::string> keysReq(const std::string& file);

// The field the request command carries for the public-key file content
// `text`: PrStr of its armored body, whole. Errors, with nothing cut: "too
// long for a field: 65535 characters after encoding, at most 65534", and
// with `network` "too long for a network frame: 65518 characters after
// encoding, at most 65517".
base::Result<std::string> keyField(std::string_view text, bool network);

}  // namespace solicit
