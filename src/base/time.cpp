#include "base/time.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "base/text.hpp"

namespace base {
namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Days since 1970-01-01 of a proleptic Gregorian date with month 1 to 12
// (H. Hinnant, "chrono-Compatible Low-Level Date Algorithms"). The day
// enters linearly, so a day outside the month rolls over.
std::int64_t daysFromCivil(std::int64_t y, int m, std::int64_t d) {
  y -= m <= 2;
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month, day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool leap(int y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int daysIn(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// The decimal digits of `v` at `p`, zero-padded to at least `width`;
// returns the end.
char* putPadded(char* p, std::uint64_t v, std::ptrdiff_t width) {
  char digits[20];
  char* const end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  for (std::ptrdiff_t n = end - digits; n < width; ++n)
    *p++ = '0';
  return std::copy(digits, end, p);
}

// Two decimal digits of `v`, 0 to 99, at `p`.
void putTwo(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// The civil date, the second of the day and the fraction of `t`, an
// out-of-range fraction carried into the seconds (unless that would
// overflow, at the very ends of the range).
struct Split {
  Civil date;
  std::int64_t in_day;
  std::int32_t nsec;
};

Split split(const Time& t) {
  std::int64_t carry = floorDiv(t.nsec, 1000000000);
  auto nsec = static_cast<std::int32_t>(t.nsec - carry * 1000000000);
  std::int64_t sec = t.sec;
  if (__builtin_add_overflow(t.sec, carry, &sec)) sec = t.sec;
  std::int64_t days = sec / kDay;
  std::int64_t in_day = sec % kDay;
  if (in_day < 0) {  // Floor, without multiplying back out of range.
    in_day += kDay;
    --days;
  }
  return {civilFromDays(days), in_day, nsec};
}

}  // namespace

Time FromCivil(int year, int month, int day, int hour, int minute, int second) {
  // Months past 12 or below 1 roll into the neighbouring years.
  std::int64_t m0 = std::int64_t{month} - 1;
  std::int64_t y = year + floorDiv(m0, 12);
  int m = static_cast<int>(m0 - floorDiv(m0, 12) * 12) + 1;
  std::int64_t days = daysFromCivil(y, m, day);
  return Time{days * kDay + std::int64_t{hour} * 3600 +
                  std::int64_t{minute} * 60 + second,
              0};
}

std::optional<Time> ParseCompactUTC(std::string_view text) {
  if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') {
    return std::nullopt;
  }
  // Two digits each: century, year, month, day, hour, minute, second. Every
  // key read brings three of these, so the digits are taken by hand.
  constexpr std::size_t kAt[] = {0, 2, 4, 6, 9, 11, 13};
  int v[7];
  for (std::size_t i = 0; i < 7; ++i) {
    const char hi = text[kAt[i]];
    const char lo = text[kAt[i] + 1];
    if (!IsDigit(hi) || !IsDigit(lo)) return std::nullopt;
    v[i] = (hi - '0') * 10 + (lo - '0');
  }
  const int year = v[0] * 100 + v[1];
  const int month = v[2], day = v[3], hour = v[4], minute = v[5], second = v[6];
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return FromCivil(year, month, day, hour, minute, second);
}

std::string TimeText(const Time& t) {
  char text[kTimeTextMax];
  return std::string(text, PutTimeText(text, t));
}

std::string CompactUTC(const Time& t) {
  const auto [c, in_day, nsec] = split(t);
  if (c.year < 0 || c.year > 9999) return "";
  char text[] = "YYYYMMDDThhmmssZ";
  putTwo(text, static_cast<int>(c.year / 100));
  putTwo(text + 2, static_cast<int>(c.year % 100));
  putTwo(text + 4, c.month);
  putTwo(text + 6, c.day);
  putTwo(text + 9, static_cast<int>(in_day / 3600));
  putTwo(text + 11, static_cast<int>(in_day / 60 % 60));
  putTwo(text + 13, static_cast<int>(in_day % 60));
  return std::string(text, sizeof text - 1);
}

// Writes at most kTimeTextMax characters: a year of up to 12 digits with
// its sign, the fixed 15 characters, a fraction of up to 10 and the zone's
// 10.
char* PutTimeText(char* out, const Time& t) {
  const auto [c, in_day, nsec] = split(t);
  // Every listed row goes through here, so the digits are placed by hand.
  if (c.year < 0) *out++ = '-';
  out = putPadded(out,
                  static_cast<std::uint64_t>(c.year < 0 ? -c.year : c.year), 4);
  char rest[] = "-MM-DD hh:mm:ss";
  putTwo(rest + 1, c.month);
  putTwo(rest + 4, c.day);
  putTwo(rest + 7, static_cast<int>(in_day / 3600));
  putTwo(rest + 10, static_cast<int>(in_day / 60 % 60));
  putTwo(rest + 13, static_cast<int>(in_day % 60));
  out = std::copy(rest, rest + sizeof rest - 1, out);
  if (nsec != 0) {
    *out++ = '.';
    out = putPadded(out, static_cast<std::uint64_t>(nsec), 9);
    while (out[-1] == '0')
      --out;  // A digit other than 0 comes first.
  }
  constexpr std::string_view kZone = " +0000 UTC";
  return std::copy(kZone.begin(), kZone.end(), out);
}

}  // namespace base
