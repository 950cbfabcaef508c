// inventory: lists every vending key of the module, or of the simulator key
// file when one is configured. Arguments are ignored, but for a lone
// --help or --version.

#include "inventory/inventory.hpp"
#include "sts6/cmd/key.hpp"
#include "tool/help.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  tool::HelpOrVersion(argc, argv, "inventory");
  tool::Start();  // Also with a simulator key file: the link is opened.
  // A listing without every key is no listing: status 2, at once.
  base::Result<void> keys = cmd::Init();
  if (!keys) return tool::Abandon(keys.error(), 2);
  return tool::Finish(inventory::List());
}
