#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/file.hpp"
#include "base/log.hpp"
#include "keyfile/keyfile.hpp"
#include "sts6/cmd/key_internal.hpp"

namespace cmd {

std::vector<api::Key> simulatorInit(const std::string& ini) {
  base::FileStep failed{};
  base::Result<std::string> text = base::ReadFile(ini, base::kMaxFile, &failed);
  if (!text) {
    // A file that cannot be opened or is too large ends the process; any
    // other read failure ends the file, no line of it read whole.
    if (failed != base::FileStep::Read) {
      base::Fatalf("failed to read key file {}\n", text.error().Text());
    }
    return {};
  }
  base::Result<std::vector<api::Key>> keys = keyfile::Parse(*text);
  if (!keys) {
    base::Fatalf("failed to read key file {}: {}\n", ini, keys.error().Text());
  }
  return *std::move(keys);
}

}  // namespace cmd
