// --help and --version as a tool's only argument: usage or version on
// standard output and status 0, before the settings are read and without
// a connection; every other command line as before, and a file named
// --help still reachable as ./--help.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "version.hpp"

namespace e2e {
namespace {

Answer success(const std::string& text) {
  return {ModuleReply(text, "00")};
}

// Outside any working directory (no settings) and inside one with a
// module listening: the same text, and the module hears nothing.
TEST(Help, AnsweredBeforeSettingsOrConnection) {
  for (const auto& t : kUsages) {
    SCOPED_TRACE(t.tool);
    Workdir bare("");
    StandIn module(Link::Unix, success);
    Workdir stand(module.Settings());
    for (const std::string& dir : {bare.path, stand.path}) {
      e2e::Run help = RunTool(dir, t.tool, {"--help"});
      EXPECT_EQ(0, help.status);
      EXPECT_EQ("", help.err);
      EXPECT_EQ(0u, help.out.find(t.usage)) << help.out;
      EXPECT_NE(std::string::npos,
                help.out.find(std::string("See ") + t.tool + "(1)"))
          << help.out;
      e2e::Run version = RunTool(dir, t.tool, {"--version"});
      EXPECT_EQ(0, version.status);
      EXPECT_EQ("", version.err);
      EXPECT_EQ(std::string(t.tool) + " " TALLY_VERSION "\n", version.out);
    }
    EXPECT_EQ(0u, module.Clients());
    EXPECT_TRUE(module.Texts().empty());
  }
}

// Beside another argument --help is what it was before: inventory ignores
// its arguments, and the other tools take the first as their file.
TEST(Help, OnlyAsTheOnlyArgument) {
  StandIn module(Link::Unix, success);
  Workdir dir(module.Settings());
  e2e::Run inv = RunTool(dir.path, "inventory", {"--help", "--version"});
  EXPECT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(inventory::kHeading, inv.out);
  e2e::Run load = RunTool(dir.path, "load", {"--help", "x"});
  EXPECT_EQ(1, load.status);
  EXPECT_NE(std::string::npos, load.err.find("--help")) << load.err;
  EXPECT_EQ("", load.out);
}

// A credit file that happens to be named --help goes in as ./--help.
TEST(Help, AFileNamedHelp) {
  StandIn module(Link::Unix, success);
  Workdir dir(module.Settings());
  dir.Write("--help", "--VENDCREDIT BEGINS--\nT1\n--VENDCREDIT ENDS--\n");
  e2e::Run run = RunTool(dir.path, "allowance", {"./--help"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out);
  EXPECT_EQ(std::vector<std::string>{"SM?CIHT1~"}, module.Texts());
}

}  // namespace
}  // namespace e2e
