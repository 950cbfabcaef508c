#pragma once
// The key listing: a heading line and one row per key.

#include <string>

#include "api/key.hpp"
#include "base/error.hpp"

namespace inventory {

inline constexpr const char* kHeading =
    "Number, SGC, Version, Type, KRN, KEN, Basedate\n";

// One row with its line feed:
// 1, 123456, 4, 2, 1, 255, "1993-01-01 00:00:00 +0000 UTC"
std::string Row(const api::Key& k);

// Writes the heading and a row per key of cmd::Keys to standard output,
// each line as soon as it is made. Fails with kind Logged at the first
// write that fails (base::WriteOutput logs why), or at once, writing
// nothing, with base::InterruptError when an interrupt has come. A listing
// written whole is base::Complete. After cmd::Init.
base::Result<void> List();

}  // namespace inventory
