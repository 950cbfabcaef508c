/*
 * Runs simulatorInit on files in a temporary directory and checks both the keys it returns and its
 * fatal stops. Returned lists are compared whole, so order and count matter too. The stops run
 * under EXPECT_EXIT in a child process, which lets the test outlive them and check exit code and
 * log line.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/testing.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key_internal.hpp"
#include "sts6/cmd/key_testing.hpp"

namespace cmd {
namespace {

using Keys = std::vector<api::Key>;

using SimulatorInit = base::TempDirTest;

TEST_F(SimulatorInit, ReadsTheFile) {
  std::string path = write("keys.ini",
                           "[VKEY 01]\nKEN=255\nKRN=1\nSGC=123456\nDKGA=04\n"
                           "TYPE=VUDK\nBASEDATE=1993\n\n[VKEY 02]\nSGC=-5\n");
  // Section 02 sets only SGC, so its other fields must be zero, with nothing carried over from
  // section 01.
  Keys want = {
      api::FileKey(1, 255, 1, 123456, 6, 2, base::FromCivil(1993, 1, 1)),
      api::FileKey(2, 0, 0, -5)};
  EXPECT_EQ(want, simulatorInit(path));
}

TEST_F(SimulatorInit, ReadErrorEndsTheFile) {
  // A directory opens but cannot be read: no sections, no stop.
  EXPECT_EQ(Keys{}, simulatorInit(dir_));
}

TEST_F(SimulatorInit, MissingFileIsFatal) {
  std::string path = dir_ + "/missing.ini";
  EXPECT_EXIT(simulatorInit(path), ::testing::ExitedWithCode(1),
              base::LogLineRegex("failed to read key file open " + path +
                                 ": No such file or directory\n"));
}

// Past base::kMaxFile the file is not held in memory: a stop, not an
// empty list.
TEST_F(SimulatorInit, OversizedFileIsFatal) {
  // The section line is 10 bytes, which puts the file 10 bytes over the limit.
  std::string path =
      write("big.ini", "[VKEY 01]\n" + std::string(base::kMaxFile, '#'));
  EXPECT_EXIT(simulatorInit(path), ::testing::ExitedWithCode(1),
              base::LogLineRegex(fmt::format(
                  "failed to read key file read {}: larger than {} bytes\n",
                  path, base::kMaxFile)));
}

}  // namespace
}  // namespace cmd
