// The usage check of the three tools that take a file: without it each
// connects first, then writes its usage line (no log prefix), sends
// nothing, closes and exits 1; a connection that fails stops it before.

#include <span>
#include <string>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

// The three tools that take a file: inventory takes no argument.
const std::span<const ToolUsage> kTools(kUsages + 1, std::size(kUsages) - 1);

// Any command would be a fault; this answer makes none fail on its own.
Answer success(const std::string& text) {
  return {ModuleReply(text, "00")};
}

class UsageTest : public ::testing::TestWithParam<Link> {};

TEST_P(UsageTest, AfterConnecting) {
  for (const auto& t : kTools) {
    StandIn module(GetParam(), success);
    Workdir dir(module.Settings());
    e2e::Run run = RunTool(dir.path, t.tool);
    EXPECT_EQ(t.usage, run.err);
    EXPECT_EQ("", run.out) << t.tool;
    EXPECT_EQ(1, run.status) << t.tool;
    EXPECT_TRUE(module.Texts().empty()) << t.tool;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, UsageTest,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         [](const auto& info) { return LinkName(info.param); });

TEST(Usage, NeedsTheConnectionFirst) {
  for (const auto& t : kTools) {
    for (Link link : {Link::Unix, Link::Tcp}) {
      StandIn module(link, success);
      Workdir dir(module.Settings());
      e2e::Run run = RunTool(dir.path, t.tool);
      ASSERT_EQ(t.usage, run.err);
      // The stand-in may accept the finished connection only after the run.
      Eventually([&] { return module.Clients() != 0; });
      EXPECT_EQ(1u, module.Clients()) << t.tool << " " << LinkName(link);
    }

    Workdir dir("");
    WriteSettings(dir, "device = \"" + dir.path + "/no-module\"\n");
    e2e::Run run = RunTool(dir.path, t.tool);
    EXPECT_EQ("expected serial device or unix domain socket " + dir.path +
                  "/no-module\n",
              StripLogPrefix(run.err));
    EXPECT_EQ(1, run.status) << t.tool;
  }
}

}  // namespace
}  // namespace e2e
