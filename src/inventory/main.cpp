// inventory: lists every vending key of the module, or of the simulator key
// file when one is configured. Arguments are ignored.

#include "inventory/inventory.hpp"
#include "sts6/cmd/key.hpp"
#include "sts6/connect.hpp"
#include "tool/interrupt.hpp"
#include "tool/start.hpp"

int main() {
  tool::Start();  // Also with a simulator key file: the link is opened.
  cmd::Init();    // Ends the process when the keys cannot be read.
  bool listed = inventory::List();  // A failure has been logged.
  sts6::Close();
  return tool::ExitStatus(listed ? 0 : 1);
}
