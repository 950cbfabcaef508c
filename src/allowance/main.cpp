/*
 * Hands the start-up's file to the loader; Finish makes the exit status.
 */
#include "allowance/allowance.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  const char* file =
      tool::StartWithFile(argc, argv, "allowance", "transactions.txt");
  return tool::Finish(allowance::loadAllowance(file));
}
