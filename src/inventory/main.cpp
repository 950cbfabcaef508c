// inventory: lists every vending key of the module, or of the simulator key
// file when one is configured. Arguments are ignored.

#include <csignal>

#include "base/stdfds.hpp"
#include "env/env.hpp"
#include "inventory/inventory.hpp"
#include "sts6/cmd/key.hpp"
#include "sts6/connect.hpp"

int main() {
  base::OpenStdFds();  // Before anything can take descriptor 0, 1 or 2.
  // A reader that leaves early makes a failed write, not a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  env::Init();                 // A bad settings file is a fatal stop.
  sts6::Connect(env::Config.Device);  // Also with a simulator key file.
  cmd::Init();                 // Ends the process when the keys cannot be read.
  bool listed = inventory::List();  // A failure has been logged.
  sts6::Close();
  return listed ? 0 : 1;
}
