#pragma once
// Credit loading: the vending-credit file, marker lines dropped and the
// rest joined, in one "SM?CIH%s~" command.

#include <string>
#include <vector>

#include "base/error.hpp"

namespace allowance {

// Sends the credit text of `file` unfiltered as "SM?CIH%s~"; the module's
// reply alone decides success. The file is closed on every way out.
// Nothing is sent when the file cannot be opened or read to its end.
// Between `Connect` and `Close`.
base::Result<void> loadAllowance(const std::string& file);

// The data lines of `lines` joined with nothing between them. Lines exactly
// equal to "--VENDCREDIT BEGINS--" or "--VENDCREDIT ENDS--" are dropped
// wherever they stand; every other line, an empty one included, is kept.
std::string creditText(const std::vector<std::string>& lines);

// The credit text of `file`, read line by line (LF or CR LF). Errors:
// "failed to open file \"<file>\": open <file>: <reason>" and
// "error reading file <file>: <reader's error>".
base::Result<std::string> readCredit(const std::string& file);

}  // namespace allowance
