#include "base/log.hpp"
#include "load/load.hpp"
#include "sts6/connect.hpp"
#include "tool/interrupt.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  const char* file = tool::StartWithFile(argc, argv, "load", "vkload-resp.txt");
  base::Result<void> done = load::loadKeys(file);
  if (!done) base::Logf("{}", done.error().Text());
  sts6::Close();
  return tool::ExitStatus(done ? 0 : 1);
}
