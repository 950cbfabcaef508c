#pragma once
// Credit loading: the vending-credit file, marker lines dropped and the
// rest joined, in one "SM?CIH%s~" command.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/lines.hpp"

namespace allowance {

// Sends the credit text of `file` as "SM?CIH%s~" and returns the module's
// refusal as an error ("error 44, failed to load in vending allowance: "
// and the query's error). Nothing is sent when readCredit fails. Between
// `Connect` and `Close`.
base::Result<void> loadAllowance(const std::string& file);

// creditText of the file, read through base::ReadHead: a file over
// base::kMaxFile fails as base::ReadInput words it, unless its lines within
// the bound are refused already.
base::Result<std::string> readCredit(const std::string& file, bool network);

// The data lines of `lines` joined with nothing between them: the lines
// "--VENDCREDIT BEGINS--" and "--VENDCREDIT ENDS--" are dropped wherever
// they stand, every other line (an empty one too) is kept. Refused at the
// first line that shows it: a read error, a carriage return inside a line,
// or more text than one command carries on the link (`network`: a frame),
// as in "error in file t.txt: credit text too long for a network frame:
// more than 65517 bytes by line 3". Pure.
base::Result<std::string> creditText(std::string_view file,
                                     base::LineReader& lines, bool network);

// creditText for the file content `text` held in memory.
base::Result<std::string> creditText(std::string_view file,
                                     std::string_view text, bool network);

}  // namespace allowance
