#pragma once
// The key listing: a heading line and one row per key.

#include <string>

#include "api/key.hpp"
#include "base/error.hpp"

namespace inventory {

inline constexpr const char* kHeading =
    "Number, SGC, Version, Type, KRN, KEN, Basedate\n";

// One row: number, SGC, version, type, KRN and KEN in decimal, each with a
// comma and a space after it, then the base date's text in double quotes
// and a line feed: 1, 123456, 4, 2, 1, 255, "1993-01-01 00:00:00 +0000 UTC"
std::string Row(const api::Key& k);

// Writes the heading and a row per key of cmd::Keys to standard output,
// each line in one write as soon as it is made. Stops at the first line
// that could not be written, with an error of kind Logged: base::WriteOutput
// has said why. Once an interrupt has come it writes nothing and returns
// base::InterruptError. A listing written whole is base::Complete: an interrupt during it does not turn the exit
// status from 0. After cmd::Init.
base::Result<void> List();

}  // namespace inventory
