// Where the tools meet files and terminals: key files as editors save them,
// standard output that is closed, and module replies that carry terminal
// control sequences.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kExamples = std::string(TALLY_SOURCE_DIR) + "/examples";
const char kHeading[] = "Number, SGC, Version, Type, KRN, KEN, Basedate\n";

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A key file that begins with a UTF-8 byte-order mark gives the same keys
// to inventory's simulator_init as to smsim --keys, which serves them.
TEST(Edges, KeyFileWithByteOrderMark) {
  Workdir w("");
  // The mark goes right before the first header, as a file without the
  // example's opening comment has it.
  std::string keys = readFile(kExamples + "/keys.ini");
  keys.erase(0, keys.find("\n[") + 1);
  const std::string ini = w.Write("bom.ini", "\xEF\xBB\xBF" + keys);
  const std::string sock = w.path + "/sm.sock";
  Child sim({BinDir() + "/smsim",
             {"smsim", "--unix", sock, "--keys", ini},
             w.path,
             {},
             {},
             w.path + "/smsim.out",
             w.path + "/smsim.log"});
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && !sim.Poll() &&
         readFile(w.path + "/smsim.log").find("ready: ") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(std::string::npos,
            readFile(w.path + "/smsim.log").find("ready: "))
      << readFile(w.path + "/smsim.log");
  WriteSettings(w, fmt::format("device = \"{}\"\n", sock));
  e2e::Run wire = RunTool(w.path, "inventory");
  WriteSettings(w, fmt::format("device = \"{}\"\nsimulator_init = \"{}\"\n",
                               sock, ini));
  e2e::Run local = RunTool(w.path, "inventory");
  const std::string want =
      std::string(kHeading) +
      "1, 123456, 4, 2, 1, 255, \"1993-01-01 00:00:00 +0000 UTC\"\n"
      "2, 123456, 6, 1, 2, 255, \"2014-01-01 00:00:00 +0000 UTC\"\n"
      "3, 600727, 6, 3, 1, 255, \"2014-01-01 00:00:00 +0000 UTC\"\n";
  EXPECT_EQ(0, wire.status) << wire.err;
  EXPECT_EQ(want, wire.out);
  EXPECT_EQ(0, local.status) << local.err;
  EXPECT_EQ(want, local.out);
  EXPECT_EQ(0, sim.Signal(SIGTERM, Clock::now() + std::chrono::seconds(10)));
}

}  // namespace
}  // namespace e2e
