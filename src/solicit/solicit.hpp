#pragma once
// The key-load request: one "SM?KC%s~" query for the public key in an
// armored file, its answer as a "VKLOAD.REQ.1" block.

#include <optional>
#include <string>

namespace solicit {

// The request block for the public key in `file`, or nullopt after the
// failure has been logged. Between `Connect` and `Close`.
std::optional<std::string> keysReq(const std::string& file);

}  // namespace solicit
