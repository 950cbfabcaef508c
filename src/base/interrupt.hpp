#pragma once
// The record of an interrupt (SIGINT, SIGTERM, SIGHUP): the first ends a
// run between exchanges with the module (the link asks InterruptError
// before each command) and the tool exits with 128 + its number. A first
// one while a reply is due says so at once and bounds the wait for that
// reply; a second one, or that bound running out, ends the process at once
// with a line on what went out and what is left unknown.

#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace base {

// How long a reply is awaited after an interrupt when sts_timeout is not
// set, in seconds.
inline constexpr double kInterruptGrace = 10;

// Catches the three signals from now on, but for any the process was
// started with ignored (nohup, a background job): those stay ignored. The
// wait for a reply after a first signal is `sts_timeout` when above 0,
// else kInterruptGrace. Called once, after the link is open; before that
// they end the process as they would any program. Uses SIGALRM for the
// bound.
void CatchInterrupts(double sts_timeout);

// A command is about to go out, shown as `command` (already safe for a
// terminal), followed by "..." when `cut`: a first signal from now on logs
// "interrupted by SIGINT: waiting up to 10s for the module's reply to
// <command>; interrupt again to stop now" and a second one "interrupted
// again by SIGINT: <command> went out, its outcome is unknown". Until
// Answered. Cheap: once per command.
void Awaiting(std::string_view command, bool cut = false);

// The reply has come (or the command never went out): no wait is bounded
// any more.
void Answered();

// A text on how far the run got ("2 keys loaded into slot PS1, slot not
// finished"), added to the line a run that stops at once ends with. Empty:
// none.
void SetProgress(std::string_view progress);

// The job's result is whole (a listing written to its end): an interrupt
// that came meanwhile no longer turns a success into 128 + its number.
void Complete();

// The number of the first signal caught, 0 while none has come.
int Interrupted();

// Once a signal has come, the error that stops the run ("interrupted by
// SIGINT"), counted as told: whoever asks must see that it is logged.
// nullopt while none has come.
std::optional<Error> InterruptError();

// The exit status for a run that would end with `status`: `status` when
// no signal has come (or after Complete, for a success), else 128 + the
// signal's number, after logging "interrupted by SIGTERM" unless
// InterruptError has already given it.
int InterruptStatus(int status);

}  // namespace base
