#include "tool/start.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/interrupt.hpp"
#include "base/log.hpp"
#include "base/stdfds.hpp"
#include "env/env.hpp"
#include "sts6/connect.hpp"
#include "tool/help.hpp"

namespace tool {

void Start() {
  base::OpenStdFds();  // Before anything can take descriptor 0, 1 or 2.
  // A reader that leaves early makes a failed write, not a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  env::Init();
  sts6::Connect(env::Config.Device);  // Returns only when open.
  base::CatchInterrupts(env::Config.STSTimeout);
}

const char* StartWithFile(int argc, char** argv, std::string_view name,
                          std::string_view file) {
  HelpOrVersion(argc, argv, name, file);
  Start();  // The connection comes before the arguments are looked at.
  if (argc >= 2) return argv[1];
  std::string_view shown = argc > 0 ? std::string_view(argv[0]) : name;
  base::WriteAll(STDERR_FILENO, fmt::format("usage: {} {}\n", shown, file));
  sts6::Close();
  std::exit(1);
}

int Finish(const base::Result<void>& done, int status) {
  if (!done && done.error().kind != base::ErrorKind::Logged) {
    base::Log(done.error().Text());
  }
  sts6::Close();
  return base::InterruptStatus(done ? 0 : status);
}

int Abandon(const base::Error& err, int status) {
  base::Log(err.Text());
  return base::InterruptStatus(status);
}

}  // namespace tool
