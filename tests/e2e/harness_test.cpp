// The child-process helper itself: every end-to-end test runs its programs
// through it, so feeding, collecting and reaping must hold.

#include "harness.hpp"

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/file.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(Child, FeedsInputAndCollectsBothOutputs) {
  base::TempDir dir;
  // More input than a socket buffer holds, so feeding takes turns with
  // reading.
  std::string input(1 << 20, 'x');
  input += "\nend";
  Child cat(Spawn{"/bin/cat", {"cat"}, dir.path, {}, input, "", ""});
  EXPECT_EQ(0, cat.Finish(Clock::now() + 20s));
  EXPECT_EQ(input, cat.Out());

  Child sh(Spawn{"/bin/sh",
                 {"sh", "-c", "echo \"$X\" in \"$PWD\"; echo oops >&2; exit 3"},
                 dir.path,
                 {{"X", "set"}},
                 std::nullopt,
                 "",
                 ""});
  EXPECT_EQ(3, sh.Finish(Clock::now() + 20s));
  EXPECT_EQ("set in " + dir.path + "\n", sh.Out());
  EXPECT_EQ("oops\n", sh.Err());
}

// Gone, or a zombie nobody reaps (a container's first process may not).
bool gone(const std::string& pid) {
  if (::kill(std::stoi(pid), 0) != 0) return true;
  std::string stat = base::ReadFile("/proc/" + pid + "/stat").value_or("");
  std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && stat.substr(paren + 1, 3) == " Z ";
}

TEST(Child, BoundedWaitThenKillsTheWholeGroup) {
  base::TempDir dir;
  std::string pid;
  {
    // The shell's own child holds the output files open; it must go too.
    Child sh(Spawn{"/bin/sh",
                   {"sh", "-c", "sleep 60 & echo $! > pid; wait"},
                   dir.path,
                   {},
                   std::nullopt,
                   dir.path + "/out",
                   dir.path + "/err"});
    ASSERT_TRUE(Eventually([&] {
      pid = base::ReadFile(dir.path + "/pid").value_or("");
      return pid.ends_with('\n');
    }));
    EXPECT_EQ(std::nullopt, sh.Finish(Clock::now() + 200ms));
    EXPECT_EQ(std::nullopt, sh.Poll());
  }  // Killed here.
  pid.pop_back();
  EXPECT_TRUE(Eventually([&] { return gone(pid); }))
      << "sleep " << pid << " outlived its Child";
}

}  // namespace
}  // namespace e2e
