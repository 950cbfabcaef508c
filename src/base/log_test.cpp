/*
 * Checks the shape of a log entry, its way to standard error and the exit after a fatal message.
 * The time of a run is not known beforehand, so expected prefixes are rebuilt from clock readings
 * or matched by helpers.
 */
#include "base/log.hpp"

#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "base/testing.hpp"

namespace base {
namespace {

// "YYYY/MM/DD HH:MM:SS " for local time `t`.
std::string prefixAt(time_t t) {
  struct tm tm {};
  ::localtime_r(&t, &tm);
  // The prefix takes 20 characters and a NUL, so 32 bytes are enough.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

TEST(Log, LinePrefixIsLocalTimeAndEndsInOneLineFeed) {
  // The empty message gets its line feed because the entry then ends in the prefix's space. A
  // message ending in two line feeds keeps both.
  const std::pair<const char*, const char*> cases[] = {
      {"hello", "hello\n"},           {"hello\n", "hello\n"},   {"", "\n"},
      {"two\nlines", "two\nlines\n"}, {"ends\n\n", "ends\n\n"},
  };
  for (const auto& [message, want] : cases) {
    time_t before = ::time(nullptr);
    std::string line = LogLine(message);
    time_t after = ::time(nullptr);
    // The clock may tick between the readings; one of them is the one used.
    std::string prefix = line.substr(0, prefixAt(before).size());
    EXPECT_TRUE(prefix == prefixAt(before) || prefix == prefixAt(after))
        << line;
    EXPECT_EQ(line.substr(prefix.size()), want) << message;
  }
}

TEST(Log, WritesOneEntryToStandardError) {
  testing::internal::CaptureStderr();
  Logf("status of key slot {}: {}", "P1", 26);
  std::string got = testing::internal::GetCapturedStderr();
  ASSERT_NE(0u, LogPrefixAt(got)) << got;
  EXPECT_EQ("status of key slot P1: 26\n", got.substr(LogPrefixAt(got)));
}

TEST(LogDeathTest, FatalLogsAndExitsWithStatusOne) {
  // The statement runs in a child process, so the immediate exit does not end the test run.
  EXPECT_EXIT(Fatalf("failed to read key file {}\n", "/tmp/keys"),
              testing::ExitedWithCode(1),
              LogLineRegex("failed to read key file /tmp/keys\n"));
}

}  // namespace
}  // namespace base
