#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/file.hpp"
#include "base/log.hpp"
#include "keyfile/keyfile.hpp"
#include "sts6/cmd/key_internal.hpp"

namespace cmd {

namespace {

// base::ReadFile's error texts begin with the step that failed; these two
// end the process, any other read failure ends the file.
bool isFatal(const base::Error& e, const std::string& path) {
  return e.Text().starts_with("open " + path + ": ") ||
         e.Text() ==
             fmt::format("read {}: larger than {} bytes", path, base::kMaxFile);
}

}  // namespace

std::vector<api::Key> simulatorInit(const std::string& ini) {
  base::Result<std::string> text = base::ReadFile(ini);
  if (!text) {
    if (isFatal(text.error(), ini)) {
      base::Fatalf("failed to read key file {}\n", text.error().Text());
    }
    // A read error ends the file; no line of it was read whole.
    return {};
  }
  return keyfile::Parse(*text);
}

}  // namespace cmd
