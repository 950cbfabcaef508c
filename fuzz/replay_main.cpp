// Runs fuzz target bodies without libFuzzer: every file named on the
// command line, and every file of every directory named there (in name
// order), goes once through LLVMFuzzerTestOneInput. A broken promise or a
// sanitizer report ends the run on that file. Built by any compiler, so
// the corpora stay regression tests where clang is absent.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check.hpp"

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& p) {
  if (!std::filesystem::is_directory(p)) return {p};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(p)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (!std::filesystem::exists(argv[i], ec)) {
      std::fprintf(stderr, "%s: no such file or directory\n", argv[i]);
      return 1;
    }
    for (const std::filesystem::path& file : inputsOf(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", file.c_str());
        return 1;
      }
      std::string bytes{std::istreambuf_iterator<char>(in), {}};
      // An empty input still needs a valid pointer.
      LLVMFuzzerTestOneInput(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++runs;
    }
  }
  std::printf("%zu inputs replayed\n", runs);
  // An empty corpus would make the replay a test of nothing.
  return runs == 0 ? 1 : 0;
}
