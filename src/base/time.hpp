#pragma once
// Instants in UTC with second resolution and a nanosecond fraction. The
// zero value is 1 January of year 1, 00:00:00 UTC, which stands for "no
// date"; it lies outside a 64-bit nanosecond count since 1970, so seconds
// are counted instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Time {
  // Seconds since 1970-01-01 00:00:00 UTC; the default is the zero time.
  std::int64_t sec = -62135596800;
  std::int32_t nsec = 0;  // 0 to 999,999,999.

  bool IsZero() const { return sec == -62135596800 && nsec == 0; }
  friend bool operator==(const Time&, const Time&) = default;
};

// The instant of the given civil date and time in UTC. Fields are not
// checked; use ParseCompactUTC for outside text.
Time FromCivil(int year, int month, int day, int hour = 0, int minute = 0,
               int second = 0);

// "20240131T235959Z" as an instant; nullopt unless the text is exactly
// sixteen characters forming a valid calendar date and time.
std::optional<Time> ParseCompactUTC(std::string_view text);

// The inverse of ParseCompactUTC: "20240131T235959Z", the fraction of a
// second dropped; the empty text for a year outside 0 to 9999, which that
// form cannot hold.
std::string CompactUTC(const Time& t);

// "2006-01-02 15:04:05[.fraction] +0000 UTC": the default text form of an
// instant, fraction only when not zero (trailing zeros dropped).
std::string TimeText(const Time& t);

// The longest TimeText: a year of up to 12 digits with its sign, the
// fixed 15 characters, a fraction of up to 10 and the zone's 10.
inline constexpr std::size_t kTimeTextMax = 48;

// Writes TimeText(t) at `out`, which has room for kTimeTextMax characters;
// returns the end of what it wrote.
char* PutTimeText(char* out, const Time& t);

}  // namespace base
