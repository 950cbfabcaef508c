#include <unistd.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "env/env.hpp"
#include "solicit/solicit.hpp"
#include "sts6/connect.hpp"

int main(int argc, char** argv) {
  env::Init();  // A bad settings file is a fatal stop.
  sts6::Connect(
      env::Config.Device);  // Before the arguments: returns only when open.
  if (argc < 2) {           // Further arguments are ignored.
    const char* name = argc > 0 ? argv[0] : "solicit";
    base::WriteAll(STDERR_FILENO,
                   fmt::format("usage: {} public-key.txt\n", name));
    sts6::Close();
    return 1;
  }
  // keysReq has logged its own failure.
  std::optional<std::string> block = solicit::keysReq(argv[1]);
  if (block) base::WriteAll(STDOUT_FILENO, *block + "\n");
  sts6::Close();
  return block ? 0 : 1;
}
