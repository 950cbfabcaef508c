// inventory: lists every vending key of the module, or of the simulator key
// file when one is configured. Arguments are ignored.

#include <csignal>

#include "env/env.hpp"
#include "inventory/inventory.hpp"
#include "sts6/cmd/key.hpp"
#include "sts6/connect.hpp"

int main() {
  // A reader that goes away is a write error like any other, and those
  // are ignored: the listing runs to its end.
  std::signal(SIGPIPE, SIG_IGN);
  env::Init();                        // A bad settings file is a fatal stop.
  sts6::Connect(env::Config.Device);  // Also with a simulator key file.
  cmd::Init();  // Ends the process when the keys cannot be read.
  inventory::List();
  sts6::Close();
  return 0;
}
