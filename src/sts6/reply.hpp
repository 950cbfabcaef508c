#pragma once
// A module reply as the module writes it; ParseReply (query.hpp) reads it.

#include <string>
#include <string_view>
#include <vector>

namespace sts6 {

// `id`, `status` in two decimal digits, the fields joined by "~", then
// "~", the CRC of everything before that "~" in four upper-case hex digits
// and a carriage return: "SM!GL00PA1~PB2~7593\r". Never fails.
std::string FormatReply(std::string_view id, int status,
                        const std::vector<std::string>& fields = {});

}  // namespace sts6
