/*
 * Runs writeRequest on the file from StartWithFile; Finish's result is the exit status.
 */
#include "solicit/solicit.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  const char* file =
      tool::StartWithFile(argc, argv, "solicit", "public-key.txt");
  return tool::Finish(solicit::writeRequest(file));
}
