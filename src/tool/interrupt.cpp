/*
 * Remembers the first termination signal in `caught`, so that the run can stop between exchanges.
 * The handler only stores it; InterruptError and ExitStatus later turn it into an error or an exit
 * status, and share `told` so that ExitStatus does not log a reason already given.
 */
#include "tool/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <string_view>

#include "base/log.hpp"

namespace tool {

namespace {

volatile sig_atomic_t caught = 0;
bool told = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs in signal context, so it keeps to a sig_atomic_t and _exit, which are allowed there.
void onSignal(int sig) {
  // The operator asked twice: the exchange in progress is not awaited.
  if (caught != 0) ::_exit(128 + sig);
  caught = sig;
}

std::string_view signalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

}  // namespace

void CatchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  // Blocking calls carry on; the run stops at the next exchange.
  sa.sa_flags = SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  // Blocks all three while the handler runs, so a second signal cannot slip between its test and
  // its store.
  for (int sig : kSignals) {
    ::sigaddset(&sa.sa_mask, sig);
  }
  for (int sig : kSignals) {
    ::sigaction(sig, &sa, nullptr);
  }
}

int Interrupted() { return caught; }

std::optional<base::Error> InterruptError() {
  const int sig = caught;
  if (sig == 0) return std::nullopt;
  told = true;
  base::Error err = base::Errorf("interrupted by {}", signalName(sig));
  err.kind = base::ErrorKind::Stopped;
  return err;
}

int ExitStatus(int status) {
  const int sig = caught;
  if (sig == 0) return status;
  if (!told) base::Logf("interrupted by {}", signalName(sig));
  told = true;
  // SIGINT is 2, which gives 130.
  return 128 + sig;
}

}  // namespace tool
