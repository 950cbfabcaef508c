#pragma once
// The key-load request: one "SM?KC%s~" query for the public key in an
// armored file, its answer as a "VKLOAD.REQ.1" block.

#include <optional>
#include <string>

#include "base/error.hpp"

namespace solicit {

// The request block for the public key in `file` (no final line feed), or
// nullopt after the failure has been logged: the file cannot be read, the
// query fails, or its reply holds no request field. Between `Connect` and
// `Close`.
std::optional<std::string> keysReq(const std::string& file);

// The whole content of `file`. Errors: "open <file>: <reason>" or
// "read <file>: <reason>".
base::Result<std::string> readFile(const std::string& file);

}  // namespace solicit
