#pragma once
// The words that name a key slot's state in the first field of a slot
// reply (SM?KQ), shared by the tools that read them and smsim that writes
// them.

#include <string_view>

namespace cmd {

// Indexed by the state's number: pending 0, loading 1, active 2.
inline constexpr std::string_view kSlotWords[] = {"PENDING", "LOADING",
                                                  "ACTIVE"};

}  // namespace cmd
