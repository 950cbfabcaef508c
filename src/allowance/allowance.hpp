#pragma once
// Credit loading: the vending-credit file, marker lines dropped and the
// rest joined, in one "SM?CIH%s~" command.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/lines.hpp"

namespace allowance {

// Sends the credit text of `file` unfiltered as "SM?CIH%s~"; the module's
// reply alone decides success, and its refusal reads "error 44, failed to
// load in vending allowance: " and the query's error. Nothing is sent when
// readCredit fails. The file is closed on every way out. Between `Connect`
// and `Close`.
base::Result<void> loadAllowance(const std::string& file);

// The credit text of `file`, read line by line (LF or CR LF) and checked
// as creditText does, as the lines come: it stops as soon as the text
// outgrows its bound, without reading the rest. Also "failed to open file
// \"t.txt\": open t.txt: No such file or directory", and "error reading
// file t.txt: read: larger than 16777216 bytes" for a file past that size.
base::Result<std::string> readCredit(const std::string& file, bool network);

// The data lines of `lines` joined with nothing between them. Lines exactly
// equal to "--VENDCREDIT BEGINS--" or "--VENDCREDIT ENDS--" are dropped
// wherever they stand; every other line, an empty one included, is kept.
// Refused, at the first line that shows it (`file` names the file): "error
// reading file t.txt: " and the reader's error, such as "line too long
// (over 65536 bytes with its line feed)"; "error in file t.txt: line 2
// holds a carriage return, which ends a module command"; "error in file
// t.txt: credit text too long for a serial line: more than 1048576 bytes
// by line 20", or with `network` "error in file t.txt: credit text too
// long for a network frame: more than 65517 bytes by line 3".
base::Result<std::string> creditText(std::string_view file,
                                     base::LineReader& lines, bool network);

// creditText for the file content `text` held in memory.
base::Result<std::string> creditText(std::string_view file,
                                     std::string_view text, bool network);

}  // namespace allowance
