#include <optional>
#include <string>

#include "base/stdfds.hpp"
#include "solicit/solicit.hpp"
#include "sts6/connect.hpp"
#include "tool/interrupt.hpp"
#include "tool/start.hpp"

int main(int argc, char** argv) {
  const char* file =
      tool::StartWithFile(argc, argv, "solicit", "public-key.txt");
  // keysReq has logged its own failure. The block goes out in one write.
  std::optional<std::string> block = solicit::keysReq(file);
  bool written = block && base::WriteOutput(*block + "\n", "the request");
  sts6::Close();
  return tool::ExitStatus(written ? 0 : 1);
}
