#pragma once
// Instants in UTC, in seconds and nanoseconds. The zero value, 1 January
// of year 1 00:00:00 UTC, stands for "no date".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Time {
  // Seconds since 1970: 64 bits of nanoseconds cannot reach the zero time.
  std::int64_t sec = -62135596800;
  std::int32_t nsec = 0;  // 0 to 999,999,999.

  bool IsZero() const { return sec == -62135596800 && nsec == 0; }
  friend bool operator==(const Time&, const Time&) = default;
};

// The instant of a civil date and time in UTC, fields unchecked.
Time FromCivil(int year, int month, int day, int hour = 0, int minute = 0,
               int second = 0);

// "20240131T235959Z" as an instant; nullopt unless the text is exactly
// sixteen characters forming a valid calendar date and time.
std::optional<Time> ParseCompactUTC(std::string_view text);

// "20240131T235959Z", the fraction dropped; the empty text for a year
// outside 0 to 9999.
std::string CompactUTC(const Time& t);

// "2006-01-02 15:04:05[.fraction] +0000 UTC": the default text form of an
// instant, fraction only when not zero (trailing zeros dropped).
std::string TimeText(const Time& t);

// The longest TimeText.
inline constexpr std::size_t kTimeTextMax = 48;

// Writes TimeText(t) at `out`, which has room for kTimeTextMax; returns
// the end of what it wrote.
char* PutTimeText(char* out, const Time& t);

}  // namespace base
