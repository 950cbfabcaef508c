#include "allowance/allowance.hpp"
#include "base/log.hpp"
#include "sts6/connect.hpp"
#include "tool/interrupt.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  const char* file =
      tool::StartWithFile(argc, argv, "allowance", "transactions.txt");
  base::Result<void> done = allowance::loadAllowance(file);
  if (!done) base::Logf("{}", done.error().Text());
  sts6::Close();
  return tool::ExitStatus(done ? 0 : 1);
}
