#pragma once
// The commands the tools send the module: each one's form, which Query
// fills with a field for every "%s", and the bytes of that form that go out
// whatever the arguments.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sts6 {

struct Command {
  std::string_view form;  // "SM?KL%s~%s~"
  std::size_t fixed = 0;  // The form without its "%s" verbs: 7 bytes here.

  // The two capitals after "SM?": "KL"; "CI" for SM?CIH.
  constexpr std::string_view Code() const { return form.substr(3, 2); }
};

// The number of "%s" verbs in `form`; "%%" is one literal percent sign.
constexpr std::size_t Verbs(std::string_view form) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < form.size(); ++i) {
    if (form[i] != '%') continue;
    if (form[i + 1] == 's') ++n;
    ++i;
  }
  return n;
}

// The record of `form`, its fixed size counted.
constexpr Command MakeCommand(std::string_view form) {
  return Command{form, form.size() - 2 * Verbs(form)};
}

inline constexpr Command kSlotList = MakeCommand("SM?GL");
inline constexpr Command kSlotQuery = MakeCommand("SM?KQ%s~");
inline constexpr Command kKeyQuery = MakeCommand("SM?GA%s~");
inline constexpr Command kRequest = MakeCommand("SM?KC%s~");
inline constexpr Command kReserve = MakeCommand("SM?KR%s~");
inline constexpr Command kLoad = MakeCommand("SM?KL%s~%s~");
inline constexpr Command kFinish = MakeCommand("SM?KF%s~");
// The credit text follows the "H" unencoded, where a field has its letter.
inline constexpr Command kCredit = MakeCommand("SM?CIH%s~");

// Every command, for the module simulator's table and the tests.
inline constexpr const Command* kCommands[] = {
    &kSlotList, &kSlotQuery, &kKeyQuery, &kRequest,
    &kReserve,  &kLoad,      &kFinish,   &kCredit};

// The command text Query sends for `format` and `args`: "%%" gives one
// "%", a "%s" without an argument left stays as written, any other text is
// copied.
std::string FormatCommand(std::string_view format,
                          const std::vector<std::string>& args);

}  // namespace sts6
