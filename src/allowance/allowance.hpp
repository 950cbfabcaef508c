#pragma once
// Credit loading: the vending-credit file in one "SM?CIH%s~" command.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/lines.hpp"

namespace allowance {

// Sends the credit text of `file`; nothing when readCredit fails. A failed
// query reads "error 44, failed to load in vending allowance: " and its
// cause; a reply out of step fails as sts6::LastInStep. Between `Connect`
// and `Close`.
base::Result<void> loadAllowance(const std::string& file);

// creditText of the file; one over base::kMaxFile fails as
// base::ReadInput words it, unless a line within the bound fails first.
base::Result<std::string> readCredit(const std::string& file, bool network);

// The lines of `lines` but the marker lines, wherever they stand, joined
// with nothing between them. Refused at the first line that shows it: a
// read error, a carriage return, or more than one command carries on the
// link ("error in file t.txt: credit text too long for a network frame:
// more than 65517 bytes by line 3"). Pure.
base::Result<std::string> creditText(std::string_view file,
                                     base::LineReader& lines, bool network);

// creditText for the file content `text` held in memory.
base::Result<std::string> creditText(std::string_view file,
                                     std::string_view text, bool network);

}  // namespace allowance
