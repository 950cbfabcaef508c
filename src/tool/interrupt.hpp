#pragma once
// Interrupts (SIGINT, SIGTERM, SIGHUP) end a run between exchanges with
// the module, never inside one: the first is only recorded, the link
// refuses to send once it has come, and the tool exits with 128 + its
// number. A second one ends the process at once.

#include <optional>

#include "base/error.hpp"

namespace tool {

// Catches the three signals from now on. Called once, after the link is
// open; before that they end the process as they would any program.
void CatchInterrupts();

// The number of the first signal caught, 0 while none has come.
int Interrupted();

// Once a signal has come, the error that stops the run ("interrupted by
// SIGINT"), counted as told: whoever asks must see that it is logged.
// nullopt while none has come.
std::optional<base::Error> InterruptError();

// The exit status for a run that would end with `status`: `status` when
// no signal has come, else 128 + the signal's number, after logging
// "interrupted by SIGTERM" unless InterruptError has already given it.
int ExitStatus(int status);

}  // namespace tool
