#include <unistd.h>

#include <fmt/format.h>

#include "allowance/allowance.hpp"
#include "base/log.hpp"
#include "env/env.hpp"
#include "sts6/connect.hpp"

int main(int argc, char** argv) {
  env::Init();  // A bad settings file is a fatal stop.
  sts6::Connect(
      env::Config.Device);  // Before the arguments: returns only when open.
  if (argc < 2) {           // Further arguments are ignored.
    const char* name = argc > 0 ? argv[0] : "allowance";
    base::WriteAll(STDERR_FILENO,
                   fmt::format("usage: {} transactions.txt\n", name));
    sts6::Close();
    return 1;
  }
  base::Result<void> done = allowance::loadAllowance(argv[1]);
  if (!done) base::Logf("{}", done.error().Text());
  sts6::Close();
  return done ? 0 : 1;
}
