/*
 * Passes the file from StartWithFile to loadKeys; Finish's result is the exit status.
 */
#include "load/load.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  const char* file = tool::StartWithFile(argc, argv, "load", "vkload-resp.txt");
  return tool::Finish(load::loadKeys(file));
}
