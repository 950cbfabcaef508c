#pragma once
// The key listing: a heading line and one row per key.

#include <string>

#include "api/key.hpp"

namespace inventory {

inline constexpr const char* kHeading =
    "Number, SGC, Version, Type, KRN, KEN, Basedate\n";

// One row: "%d, %d, %d, %d, %d, %d, \"%s\"\n" with number, SGC, version,
// type, KRN, KEN and the base date's text.
std::string Row(const api::Key& k);

// Writes the heading and a row per key of cmd::Keys to standard output,
// each line at once; write errors are ignored.
void List();

}  // namespace inventory
