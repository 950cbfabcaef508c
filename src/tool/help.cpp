/*
 * Answers --help and --version and ends the process, so neither needs settings or a module.
 * HelpOrVersion checks the argument, builds the whole text in memory, and writes it in one call.
 * For any other command line it returns without output and the tool carries on.
 */
#include "tool/help.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "version.hpp"

namespace tool {

namespace {

// What each tool does, for --help.
constexpr std::pair<std::string_view, std::string_view> kWhat[] = {
    {"inventory",
     "Lists every vending key of the security module (or of the simulator "
     "key file\nthe settings name) under a heading line on standard "
     "output."},
    {"solicit",
     "Has the security module create a key-load request for the public key "
     "in the\narmored block of public-key.txt, and prints the request as an "
     "armored block."},
    {"load",
     "Loads the keys of the key-load response file vkload-resp.txt into the "
     "security\nmodule: reserves the slot its first line names, loads each "
     "key line and\nfinishes the slot."},
    {"allowance",
     "Passes the vending-credit file transactions.txt to the security module "
     "in one\ncommand."},
};

std::string help(std::string_view name, std::string_view file) {
  // An empty `file` drops the separating space too: "usage: inventory", against "usage: load
  // vkload-resp.txt".
  std::string out =
      fmt::format("usage: {}{}{}\n", name, file.empty() ? "" : " ", file);
  // A name that is not in the table gets no description, but the usage line and the closing text
  // still appear.
  for (const auto& [tool, what] : kWhat) {
    if (tool == name) out += fmt::format("{}\n", what);
  }
  out += fmt::format(
      "\nThe settings come from ./etc/tally.toml in the working directory; "
      "its device\nnames the module (tally.toml(5)). Exit status: 0 on "
      "success, 1 on failure{}.\nSee {}(1); the operator's guide is "
      "/usr/share/doc/tally/README.md.\n",
      name == "inventory" ? ",\n2 when the keys cannot be read from the module"
                          : "",
      name);
  return out;
}

}  // namespace

void HelpOrVersion(int argc, char** argv, std::string_view name,
                   std::string_view file) {
  // argc counts the program name, so 2 means exactly one argument. With "load --help x" this
  // returns, and StartWithFile later takes "--help" as the file name.
  if (argc != 2) return;
  std::string_view arg = argv[1];
  if (arg != "--help" && arg != "--version") return;
  std::string text = arg == "--version"
                         ? fmt::format("{} {}\n", name, TALLY_VERSION)
                         : help(name, file);
  // The exit happens here, so a caller that gets control back knows that neither word was given
  // alone.
  std::exit(base::WriteAll(STDOUT_FILENO, text) == 0 ? 0 : 1);
}

}  // namespace tool
