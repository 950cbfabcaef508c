// keycheck: which vending keys of the module (or of the simulator key file)
// still serve and until when, for the operator and for monitoring. Exit
// status 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.

#include <unistd.h>

#include <csignal>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "keycheck/keycheck.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  // A check that could not be made is "unknown", a fatal stop included.
  base::FatalStatus = keycheck::kUnknown;
  // The options come first: --help and a bad option need no module.
  base::Result<keycheck::Options> opts = keycheck::ParseArgs(argc, argv);
  if (!opts) {
    base::WriteAll(
        STDERR_FILENO,
        fmt::format("keycheck: {}\n{}", opts.error().Text(), keycheck::kUsage));
    return keycheck::kUnknown;
  }
  if (opts->help) {
    std::signal(SIGPIPE, SIG_IGN);  // A reader gone early is no death.
    base::WriteAll(STDOUT_FILENO, keycheck::HelpText());
    return 0;
  }
  // A monitoring system shows standard output's first line: a fatal stop
  // says there why the check was not made, besides logging it.
  if (!opts->json) base::FatalNote = keycheck::UnknownNote;
  tool::Start();
  return keycheck::Run(*opts);
}
