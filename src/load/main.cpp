#include <unistd.h>

#include <csignal>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/stdfds.hpp"
#include "env/env.hpp"
#include "load/load.hpp"
#include "sts6/connect.hpp"

int main(int argc, char** argv) {
  base::OpenStdFds();  // Before anything can take descriptor 0, 1 or 2.
  // A log line lost to a reader that has left must not end the job.
  std::signal(SIGPIPE, SIG_IGN);
  env::Init();                 // A bad settings file is a fatal stop.
  sts6::Connect(env::Config.Device);  // Before the arguments: returns only when open.
  if (argc < 2) {              // Further arguments are ignored.
    const char* name = argc > 0 ? argv[0] : "load";
    base::WriteAll(STDERR_FILENO,
                   fmt::format("usage: {} vkload-resp.txt\n", name));
    sts6::Close();
    return 1;
  }
  base::Result<void> done = load::loadKeys(argv[1]);
  if (!done) base::Logf("{}", done.error().Text());
  sts6::Close();
  return done ? 0 : 1;
}
