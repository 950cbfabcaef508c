#pragma once
// Credit loading: the vending-credit file, marker lines dropped and the
// rest joined, in one "SM?CIH%s~" command.

#include <string>

#include "base/error.hpp"

namespace allowance {

// Sends the credit text of `file`; the file is closed on every way out.
// Nothing is sent when the file cannot be read to its end. Between
// `Connect` and `Close`.
base::Result<void> loadAllowance(const std::string& file);

}  // namespace allowance
