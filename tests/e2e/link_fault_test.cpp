// The tools under faults of the module link and of the settings, run end
// to end: replies cut short, replies without end, stale input on a serial
// line, time-outs, settings nested too deep. Each case checks the exit
// status, the log, the exact commands the module stand-in received and
// that no tool died of a signal.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

// `part` `n` times, joined by ".".
std::string dotted(const std::string& part, int n) {
  std::string out = part;
  for (int i = 1; i < n; ++i)
    out += "." + part;
  return out;
}

// Settings nested too deep (a dotted key of tens of thousands of parts
// used to overflow the stack of every tool) are refused with a settings
// error before anything else happens.
TEST(DeepSettingsTest, RefusedBeforeConnecting) {
  StandIn sm(Link::Unix, [](const std::string&) { return Answer{}; });
  const std::string key = dotted("a", 50000);
  const std::pair<std::string, std::string> cases[] = {
      {key + " = 1", "(2, 128)"},
      {"[" + key + "]", "(2, 129)"},
      {"a = " + std::string(100000, '['), "(2, 69)"},
  };
  for (const auto& [extra, where] : cases) {
    SCOPED_TRACE(where);
    Workdir wd(sm.Settings(extra));
    for (const char* tool : {"inventory", "allowance"}) {
      e2e::Run run = RunTool(wd.path, tool, {"credit.txt"});
      EXPECT_EQ(1, run.status) << tool;
      EXPECT_EQ("", run.out) << tool;
      EXPECT_EQ("failed to read in the config file: While parsing config: " +
                    where + ": nested more than 64 levels deep\n",
                StripLogPrefix(run.err))
          << tool;
    }
  }
  EXPECT_EQ(0u, sm.Clients());
}

}  // namespace
}  // namespace e2e
