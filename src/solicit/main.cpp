#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/stdfds.hpp"
#include "env/env.hpp"
#include "solicit/solicit.hpp"
#include "sts6/connect.hpp"

int main(int argc, char** argv) {
  base::OpenStdFds();  // Before anything can take descriptor 0, 1 or 2.
  // A reader that leaves early makes a failed write, not a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  env::Init();                 // A bad settings file is a fatal stop.
  sts6::Connect(env::Config.Device);  // Before the arguments: returns only when open.
  if (argc < 2) {              // Further arguments are ignored.
    const char* name = argc > 0 ? argv[0] : "solicit";
    base::WriteAll(STDERR_FILENO,
                   fmt::format("usage: {} public-key.txt\n", name));
    sts6::Close();
    return 1;
  }
  // keysReq has logged its own failure. The block goes out in one write.
  std::optional<std::string> block = solicit::keysReq(argv[1]);
  bool written = block && base::WriteOutput(*block + "\n", "the request");
  sts6::Close();
  return written ? 0 : 1;
}
