#pragma once
// The record of an interrupt (SIGINT, SIGTERM, SIGHUP). The first ends a
// run between exchanges with the module, and the tool exits with 128 + its
// number; while a reply is due it also bounds the wait for it. A second
// one, or that bound running out, ends the process at once with a line on
// what went out and what is left unknown.

#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace base {

// Seconds a reply is awaited after an interrupt without sts_timeout.
inline constexpr double kInterruptGrace = 10;

// Catches the signals from now on, but for those the process started
// with ignored (nohup, a background job). The wait after a first one is
// `sts_timeout` when above 0, else kInterruptGrace (timed with SIGALRM).
// Called once, after the link is open.
void CatchInterrupts(double sts_timeout);

// From a command's send (`command` safe for a terminal, "..." after it
// when `cut`) to its reply or failure: a first signal logs "interrupted by
// SIGINT: waiting up to 10s for the module's reply to <command>; interrupt
// again to stop now", a second one "interrupted again by SIGINT: <command>
// went out, its outcome is unknown".
void Awaiting(std::string_view command, bool cut = false);
void Answered();

// Writes the line of a first signal that came while the local zone was
// not yet read, which a handler cannot do (the zone is read first). Called
// by the link's waits when a signal cut them short, and by Answered.
void HeedInterrupts();

// How far the run got ("2 keys loaded into slot PS1, slot not
// finished"), for the line of a run that stops at once; empty for none.
void SetProgress(std::string_view progress);

// The job's result is whole: an interrupt no longer turns success into
// 128 + its number.
void Complete();

// The number of the first signal caught, 0 while none has come.
int Interrupted();

// Once a signal has come, the error that stops the run ("interrupted by
// SIGINT", kind Stopped), which the asker must see logged.
std::optional<Error> InterruptError();

// The exit status for a run that would end with `status`: 128 + the
// signal's number once one has come (but for a success after Complete),
// logging "interrupted by SIGTERM" unless InterruptError gave it.
int InterruptStatus(int status);

}  // namespace base
