#include "base/time.hpp"

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace base {
namespace {

struct CivilCase {
  int year, month, day, hour, minute, second;
  std::int64_t sec;  // Seconds since 1970 (from Python's datetime).
  const char* text;
};

const CivilCase kCivil[] = {
    {1, 1, 1, 0, 0, 0, -62135596800, "0001-01-01 00:00:00 +0000 UTC"},
    {1900, 3, 1, 0, 0, 0, -2203891200, "1900-03-01 00:00:00 +0000 UTC"},
    {1969, 12, 31, 23, 59, 59, -1, "1969-12-31 23:59:59 +0000 UTC"},
    {1970, 1, 1, 0, 0, 0, 0, "1970-01-01 00:00:00 +0000 UTC"},
    {1993, 1, 1, 0, 0, 0, 725846400, "1993-01-01 00:00:00 +0000 UTC"},
    {2000, 2, 29, 12, 0, 0, 951825600, "2000-02-29 12:00:00 +0000 UTC"},
    {2024, 1, 31, 23, 59, 59, 1706745599, "2024-01-31 23:59:59 +0000 UTC"},
    {2100, 3, 1, 0, 0, 0, 4107542400, "2100-03-01 00:00:00 +0000 UTC"},
    {9999, 12, 31, 23, 59, 59, 253402300799, "9999-12-31 23:59:59 +0000 UTC"},
};

TEST(Time, FromCivilAndTextAgree) {
  for (const CivilCase& c : kCivil) {
    Time t = FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(t.sec, c.sec) << c.text;
    EXPECT_EQ(t.nsec, 0) << c.text;
    EXPECT_EQ(TimeText(t), c.text);
  }
}

TEST(Time, ZeroTimeIsYearOne) {
  EXPECT_TRUE(Time{}.IsZero());
  EXPECT_EQ(FromCivil(1, 1, 1), Time{});
  EXPECT_EQ(TimeText(Time{}), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_FALSE(FromCivil(1, 1, 1, 0, 0, 1).IsZero());
  EXPECT_FALSE((Time{Time{}.sec, 1}.IsZero()));
}

TEST(Time, FromCivilRollsOverOutOfRangeFields) {
  EXPECT_EQ(FromCivil(2023, 13, 1), FromCivil(2024, 1, 1));
  EXPECT_EQ(FromCivil(2024, 0, 1), FromCivil(2023, 12, 1));
  EXPECT_EQ(FromCivil(2023, 2, 29), FromCivil(2023, 3, 1));
  EXPECT_EQ(FromCivil(2024, 1, 1, 24), FromCivil(2024, 1, 2));
  EXPECT_EQ(FromCivil(2024, 1, 1, 0, 0, -1),
            FromCivil(2023, 12, 31, 23, 59, 59));
}

TEST(Time, TextFraction) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {500000000, "2024-01-31 23:59:59.5 +0000 UTC"},
      {1, "2024-01-31 23:59:59.000000001 +0000 UTC"},
      {120000000, "2024-01-31 23:59:59.12 +0000 UTC"},
      {999999999, "2024-01-31 23:59:59.999999999 +0000 UTC"},
  };
  for (const auto& [nsec, want] : cases) {
    EXPECT_EQ(TimeText(Time{1706745599, nsec}), want);
  }
}

TEST(Time, TextOutsideFourDigitYears) {
  // Instants before year 1 or after 9999 never come from the module, but
  // must still print without harm.
  EXPECT_EQ(TimeText(FromCivil(0, 1, 1)), "0000-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(TimeText(FromCivil(-1, 12, 31)), "-0001-12-31 00:00:00 +0000 UTC");
  EXPECT_EQ(TimeText(FromCivil(10000, 1, 1)), "10000-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(TimeText(Time{INT64_MAX, 0}).substr(0, 5), "29227");
  EXPECT_EQ(TimeText(Time{INT64_MIN, 0}).substr(0, 5), "-2922");
}

// 2040 lies past 2038-01-19 03:14:07 UTC, where a 32-bit time_t ends; on
// 32-bit ARM glibc gives a 64-bit one only when the build asks for it.
TEST(Time, Past2038) {
  const std::int64_t kSec = 2214131696;  // From Python's datetime.
  std::optional<Time> t = ParseCompactUTC("20400229T123456Z");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->sec, kSec);
  EXPECT_EQ(TimeText(*t), "2040-02-29 12:34:56 +0000 UTC");

  // The log's clock: the system time as a time_t, turned into the local
  // civil date and time (here in UTC).
  const time_t when = static_cast<time_t>(kSec);
  ASSERT_EQ(static_cast<std::int64_t>(when), kSec) << "time_t too narrow";
  const char* tz = ::getenv("TZ");
  const std::string saved = tz == nullptr ? "" : tz;
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  struct tm local {};
  const bool converted = ::localtime_r(&when, &local) != nullptr;
  if (tz == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", saved.c_str(), 1);
  }
  ::tzset();
  ASSERT_TRUE(converted);
  EXPECT_EQ(fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec),
            "2040/02/29 12:34:56");
}

TEST(Time, TextFitsItsBound) {
  // The longest year, with its sign, and the longest fraction.
  const std::string longest = TimeText(Time{INT64_MIN, 999999999});
  EXPECT_EQ(longest, "-292277022657-01-27 08:29:52.999999999 +0000 UTC");
  EXPECT_EQ(longest.size(), kTimeTextMax);
  EXPECT_LE(TimeText(Time{INT64_MAX, 999999999}).size(), kTimeTextMax);
}

TEST(ParseCompactUTC, Valid) {
  const std::pair<const char*, Time> cases[] = {
      {"20240131T235959Z", FromCivil(2024, 1, 31, 23, 59, 59)},
      {"19930101T000000Z", FromCivil(1993, 1, 1)},
      {"00010101T000000Z", Time{}},
      {"20000229T120000Z", FromCivil(2000, 2, 29, 12)},
      {"20241231T000000Z", FromCivil(2024, 12, 31)},
      {"99991231T235959Z", FromCivil(9999, 12, 31, 23, 59, 59)},
  };
  for (const auto& [text, want] : cases) {
    std::optional<Time> got = ParseCompactUTC(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, want) << text;
  }
}

// CompactUTC writes what ParseCompactUTC reads, and nothing for a year
// the form cannot hold.
TEST(CompactUTC, ReadsBack) {
  for (const char* text :
       {"20240131T235959Z", "19930101T000000Z", "00010101T000000Z",
        "00000101T000000Z", "20000229T120000Z", "99991231T235959Z"}) {
    std::optional<Time> t = ParseCompactUTC(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_EQ(text, CompactUTC(*t));
  }
  const std::pair<Time, const char*> cases[] = {
      {Time{FromCivil(2024, 1, 31, 23, 59, 59).sec, 999999999},
       "20240131T235959Z"},
      {Time{FromCivil(2024, 1, 31, 23, 59, 59).sec, 1000000000},
       "20240201T000000Z"},
      {FromCivil(-1, 12, 31, 23, 59, 59), ""},
      {FromCivil(10000, 1, 1), ""},
      {Time{INT64_MIN, 0}, ""},
  };
  for (const auto& [t, want] : cases)
    EXPECT_EQ(want, CompactUTC(t)) << TimeText(t);
}

TEST(ParseCompactUTC, Invalid) {
  const char* cases[] = {
      "",
      "20240131T235959",    // too short
      "20240131T235959Z ",  // too long
      "20240131T235959z",   // zone letter
      "20240131t235959Z",   // separator letter
      "20240131 235959Z",
      "2024-131T235959Z",  // sign in a digit place
      "+0240131T235959Z",
      " 0240131T235959Z",  // space in a digit place
      "2024013aT235959Z",
      "20240131T23595\xd9Z",
      "20240230T000000Z",  // 30 February
      "20230229T000000Z",  // 29 February outside a leap year
      "19000229T000000Z",  // 1900 is not a leap year
      "20240431T000000Z",  // 31 April
      "20241301T000000Z",  // month 13
      "20240001T000000Z",  // month 0
      "20240100T000000Z",  // day 0
      "20240132T000000Z",
      "20240131T240000Z",  // hour 24
      "20240131T236000Z",  // minute 60
      "20240131T235960Z",  // second 60
  };
  for (const char* text : cases) {
    EXPECT_EQ(ParseCompactUTC(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace base
