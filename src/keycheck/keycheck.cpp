/*
 * Works out how long each held vending key still serves and turns that into findings, a text or
 * JSON report and an exit status. Run reads a Holding from the module or the simulator key file,
 * Check makes a Report of it, and HumanText or JsonText writes the two out together. Report::dates
 * runs index for index beside Holding::keys, so neither may be reordered or filtered alone. The
 * findings are the one source of the status: Status takes the worst severity among them, and the
 * verdict line counts those of that severity.
 */
#include "keycheck/keycheck.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/interrupt.hpp"
#include "base/quote.hpp"
#include "base/stdfds.hpp"
#include "base/text.hpp"
#include "env/env.hpp"
#include "sts6/cmd/key.hpp"
#include "sts6/cmd/slot_words.hpp"
#include "sts6/connect.hpp"
#include "sts6/query.hpp"
#include "tool/start.hpp"

#include <nlohmann/json.hpp>

namespace keycheck {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 86400;
// Each KEN step is 2^16 token identifiers, one a minute.
constexpr std::int64_t kKenStep = std::int64_t{65536} * kMinute;

// Division rounded down, where C++ rounds toward zero. A key that ended one second ago gives
// floorDiv(-1, 86400): the quotient is 0, the remainder is not, and the signs differ, so the
// result is -1. Plain division would give 0, the same as a key in its last day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Fixed-width digits at s[pos]; nullopt unless all are digits.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t n) {
  // Text too short counts as no number, so callers may ask for a field before they know that it is
  // there.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!base::IsDigit(s[i])) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The whole text must be the number: "90x" stops before the end, an empty text has no digits and a
// value past int sets ec, and each gives nullopt. A minus sign is taken, so the caller checks the
// range.
std::optional<int> wholeNumber(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

// A type without a name here is shown as its number. Type 1, VDDK, is the one groupFindings counts
// as a default key.
std::string typeName(std::int32_t type) {
  switch (type) {
    case 1:
      return "VDDK";
    case 2:
      return "VUDK";
    case 3:
      return "VCDK";
  }
  return std::to_string(type);
}

// The slot reply's word for `s`; a state the reader never gives reads as
// PENDING, as the reader takes an unknown word.
std::string_view stateName(cmd::SlotState s) {
  // As an unsigned index a negative state becomes a huge one, so the single comparison covers both
  // ends of the table.
  const auto i = static_cast<std::size_t>(s);
  return i < std::size(cmd::kSlotWords) ? cmd::kSlotWords[i]
                                        : cmd::kSlotWords[cmd::pending];
}

// "2045-11-24T20:15:00Z", or null for the zero time (no date).
nlohmann::ordered_json instantJson(const base::Time& t) {
  // TimeText gives "2045-11-24 20:15:00 +0000 UTC": the date is the first 10 characters and the
  // time the 8 from index 11.
  if (t.IsZero()) return nullptr;
  std::string text = base::TimeText(t);
  return text.substr(0, 10) + "T" + text.substr(11, 8) + "Z";
}

// Both arms need the one JSON type, hence the null spelled out. A missing time and a zero time
// both come out as null.
nlohmann::ordered_json optionalJson(const std::optional<base::Time>& t) {
  return t ? instantJson(*t) : nlohmann::ordered_json(nullptr);
}

// "key 1 of SGC 123456 KRN 1", the name a finding gives a key.
std::string keyName(const api::Key& k) {
  return fmt::format("key {} of SGC {} KRN {}", k.KeyID, k.SGC, k.Revision);
}

// Only 1 takes the singular, so 0 reads "0 days".
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The phrase a verdict line gives `n` findings of `code`.
std::string summary(const std::string& code, std::size_t n, int warn_days) {
  if (code == "key-ended") {
    return plural(n, "key past its end", "keys past their end");
  }
  if (code == "slot-unfinished") {
    return plural(n, "slot not finished", "slots not finished");
  }
  if (code == "sgc-unusable") {
    return plural(n, "supply group without a usable key",
                  "supply groups without a usable key");
  }
  if (code == "key-ending") {
    return plural(n, "key ending", "keys ending") +
           fmt::format(" within {} days", warn_days);
  }
  if (code == "key-not-active") {
    return plural(n, "key not active yet", "keys not active yet");
  }
  if (code == "sgc-default-only") {
    return plural(n, "supply group with only default keys",
                  "supply groups with only default keys");
  }
  if (code == "sgc-revisions") {
    return plural(n, "supply group with more than 9 revisions",
                  "supply groups with more than 9 revisions");
  }
  if (code == "key-duplicate") {
    return plural(n, "key number in two slots", "key numbers in two slots");
  }
  if (code == "base-date-unknown") {
    return plural(n, "unknown base date", "unknown base dates");
  }
  // Reached by ken-out-of-range, the one code not tested above. A new finding code needs a branch
  // of its own, or the verdict line would call it a KEN fault.
  return plural(n, "KEN out of range", "KENs out of range");
}

// Appends what is wrong with one key taken by itself. The checks are independent, so a key can
// have several findings, but ended and ending exclude each other. The text relies on DatesOf: when
// ended or ending is set, so are end and days_left.
void keyFindings(const Held& h, const KeyDates& d, std::vector<Finding>& out) {
  const api::Key& k = h.key;
  const std::string name = keyName(k);
  if (!KnownBaseDate(k.BaseDate)) {
    std::string what =
        k.BaseDate.IsZero()
            ? std::string("no base date")
            : "base date " + base::TimeText(k.BaseDate).substr(0, 10);
    out.push_back(
        {Severity::Warning, "base-date-unknown",
         fmt::format("{} has {}, not 1993, 2014 or 2035", name, what)});
  }
  if (k.Expiry < 0 || k.Expiry > 255) {
    out.push_back(
        {Severity::Warning, "ken-out-of-range",
         fmt::format("{} has KEN {}, outside 0 to 255", name, k.Expiry)});
  }
  if (d.ended) {
    // DatesOf starts end at usable_until and replaces it when the issued-until date cuts in first.
    // An end that differs from usable_until, or one without it, therefore came from that date.
    const bool by_ken = d.usable_until && *d.end == *d.usable_until;
    out.push_back({Severity::Critical, "key-ended",
                   fmt::format("{} is past its end since {}: {}", name,
                               MinuteText(*d.end),
                               by_ken ? "its token identifiers ran out"
                                      : "it was issued until then")});
  } else if (d.ending) {
    // The cast loses nothing: a key that is ending has not ended, so its days_left is 0 or more.
    out.push_back({Severity::Warning, "key-ending",
                   fmt::format("{} ends {}, in {}", name, MinuteText(*d.end),
                               plural(static_cast<std::size_t>(*d.days_left),
                                      "day", "days"))});
  }
  if (d.not_active) {
    out.push_back({Severity::Warning, "key-not-active",
                   fmt::format("{} is not active until {}", name,
                               MinuteText(k.Activedate))});
  }
}

// Reports slots whose load was not finished, then key numbers listed more than once. With a
// simulator key file there are no slots to go through and each key has an empty slot name, so a
// duplicate is told by its count and not by place.
void slotFindings(const Holding& h, std::vector<Finding>& out) {
  for (const cmd::Slot& s : h.slots) {
    if (s.State == cmd::active) continue;
    out.push_back(
        {Severity::Critical, "slot-unfinished",
         fmt::format("slot {} is {}: a load was not finished",
                     base::EscapeControls(s.ID), stateName(s.State))});
  }
  // Key numbers the module lists in more than one slot.
  std::map<std::int32_t, std::vector<std::string>> places;
  // Numbers in the order they are first listed; going through the map would sort them by number
  // instead.
  std::vector<std::int32_t> order;
  for (const Held& k : h.keys) {
    auto& at = places[k.key.KeyID];
    if (at.empty()) order.push_back(k.key.KeyID);
    at.push_back(k.slot);
  }
  for (std::int32_t number : order) {
    const std::vector<std::string>& at = places[number];
    if (at.size() < 2) continue;
    std::string where;
    for (std::size_t i = 0; i < at.size(); ++i) {
      // Joins the names as a sentence does: two give "A and B", three give "A, B and C".
      if (i != 0) where += i + 1 == at.size() ? " and " : ", ";
      where += base::EscapeControls(at[i]);
    }
    out.push_back(
        {Severity::Warning, "key-duplicate",
         h.from_file
             ? fmt::format("key {} is listed {} times", number, at.size())
             : fmt::format("key {} is listed in slots {}", number, where)});
  }
}

// Judges each supply group by the keys it has left. `dates` must be Check's list for the same
// Holding, as dates[i] is read for keys[i].
void groupFindings(const Holding& h, const std::vector<KeyDates>& dates,
                   std::vector<Finding>& out) {
  struct Group {
    std::set<std::int32_t> revisions;
    std::size_t usable = 0;
    std::size_t usable_default = 0;
  };
  std::map<std::int32_t, Group> groups;
  std::vector<std::int32_t> order;
  for (std::size_t i = 0; i < h.keys.size(); ++i) {
    const api::Key& k = h.keys[i].key;
    auto [it, fresh] = groups.try_emplace(k.SGC);
    if (fresh) order.push_back(k.SGC);
    // Every revision counts, also that of an ended or inactive key, while the two counters below
    // take only keys usable now.
    it->second.revisions.insert(k.Revision);
    if (dates[i].usable) {
      ++it->second.usable;
      if (k.Type == 1) ++it->second.usable_default;
    }
  }
  for (std::int32_t sgc : order) {
    const Group& g = groups[sgc];
    if (g.usable == 0) {
      out.push_back(
          {Severity::Critical, "sgc-unusable",
           fmt::format("supply group {} has no key usable now", sgc)});
    } else if (g.usable == g.usable_default) {
      // The counts are equal only when every usable key is of type 1. Two usable keys of types 1
      // and 2 give 2 against 1 and no finding. The test for zero has to come first, since 0 equals
      // 0 too.
      out.push_back(
          {Severity::Warning, "sgc-default-only",
           fmt::format("supply group {} has only default keys (VDDK) usable: "
                       "they make key change tokens, no credit tokens",
                       sgc)});
    }
    if (g.revisions.size() > 9) {
      out.push_back({Severity::Warning, "sgc-revisions",
                     fmt::format("supply group {} holds {} key revisions, "
                                 "more than 9",
                                 sgc, g.revisions.size())});
    }
  }
}

// The heading and a row per key, each column as wide as its widest cell
// and two spaces.
std::string rows(const Holding& h, const Report& r) {
  std::vector<std::vector<std::string>> table;
  table.push_back({"SLOT", "NUMBER", "SGC", "KRN", "TYPE", "BASE",
                   "USABLE UNTIL", "DAYS", "VERDICT"});
  for (std::size_t i = 0; i < h.keys.size(); ++i) {
    const api::Key& k = h.keys[i].key;
    const KeyDates& d = r.dates[i];
    table.push_back(
        {h.from_file ? "-" : base::EscapeControls(h.keys[i].slot),
         std::to_string(k.KeyID), std::to_string(k.SGC),
         std::to_string(k.Revision), typeName(k.Type),
         k.BaseDate.IsZero() ? "-" : base::TimeText(k.BaseDate).substr(0, 4),
         d.end ? MinuteText(*d.end) : "-",
         d.days_left ? std::to_string(*d.days_left) : "-",
         std::string(d.verdict)});
  }
  // Widths are measured over the heading as well, so no cell is wider than its column and the
  // subtraction below cannot wrap.
  std::vector<std::size_t> width(table[0].size(), 0);
  for (const auto& row : table) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      width[c] = std::max(width[c], row[c].size());
    }
  }
  std::string text;
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // The last column gets no padding, so lines do not end in blanks.
      if (c + 1 < row.size()) line.append(width[c] - row[c].size() + 2, ' ');
    }
    text += line + "\n";
  }
  return text;
}

// The first line of the text report. When all is well it counts the usable keys and names the
// earliest end; otherwise it sums up the findings of the worst severity only, so a CRITICAL line
// leaves the warnings to the list further down.
std::string verdictLine(const Holding& h, const Report& r) {
  const int status = Status(r);
  if (status == kOK) {
    std::size_t usable = 0;
    std::optional<base::Time> first;
    for (const KeyDates& d : r.dates) {
      if (!d.usable) continue;
      ++usable;
      if (d.end && (!first || d.end->sec < first->sec)) first = d.end;
    }
    if (h.keys.empty()) return "KEYCHECK OK: no keys held\n";
    std::string line =
        "KEYCHECK OK: " + plural(usable, "key usable", "keys usable");
    if (first) line += ", the first ends " + MinuteText(*first).substr(0, 10);
    return line + "\n";
  }
  const Severity worst =
      status == kCritical ? Severity::Critical : Severity::Warning;
  // A list and not a map, to keep the order of the findings. Two key-ended and one sgc-unusable
  // give "2 keys past their end, 1 supply group without a usable key".
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const Finding& f : r.findings) {
    if (f.severity != worst) continue;
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& c) { return c.first == f.code; });
    if (it == counts.end()) {
      counts.emplace_back(f.code, 1);
    } else {
      ++it->second;
    }
  }
  std::string line =
      status == kCritical ? "KEYCHECK CRITICAL: " : "KEYCHECK WARNING: ";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i != 0) line += ", ";
    line += summary(counts[i].first, counts[i].second, r.warn_days);
  }
  return line + "\n";
}

std::string_view severityName(Severity s) {
  return s == Severity::Critical ? "CRITICAL" : "WARNING";
}

// The UNKNOWN line, but in a JSON run, whose reader wants a document or
// nothing.
void unknownLine(const Options& opts, const base::Error& why) {
  if (!opts.json) UnknownNote(why.Text());
}

// Whole seconds; the fraction is dropped, as DatesOf compares seconds only.
base::Time now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return base::Time{ts.tv_sec, 0};
}

}  // namespace

// Writes the one-line UNKNOWN verdict to standard output. Line feeds at the end of the message are
// cut first, because the line adds its own.
void UnknownNote(std::string_view message) {
  while (message.ends_with('\n'))
    message.remove_suffix(1);
  base::WriteAll(STDOUT_FILENO,
                 "KEYCHECK UNKNOWN: " + base::EscapeControls(message) + "\n");
}

// The 90-day default, the time forms and the exit statuses are typed out in this text, so a change
// to any of them in the code has to be made here as well.
std::string HelpText() {
  return std::string(kUsage) + R"(
Checks which vending keys of the security module still serve and until
when: each key's base date, the last minute its KEN lets it make tokens,
its issued-until date (IUT) and active-from date (ACT), against the check
time; slots a load left unfinished; supply groups left without a usable key.
Reads the module as inventory does (or the simulator key file that the
setting simulator_init names) and changes nothing.

  --at TIME        check against TIME in place of now, UTC: 2026-06-01 or
                   2026-06-01T12:00Z
  --warn-days N    warn of keys that end within N days (default 90)
  --json           one JSON document in place of the text
  --help           this text

Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (the check was not
made: settings, connection, lock, a refused or broken reply, an interrupt,
a bad option). Start it in the directory that holds etc/tally.toml.
)";
}

// Reads the options from left to right and stops at the first error, even after a --help. A
// repeated option takes its last value. Both "--at=TIME" and "--at TIME" work.
base::Result<Options> ParseArgs(int argc, const char* const* argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Without an "=" find gives npos and the name is the whole argument. "--at=" has a value, the
    // empty one, which ParseAt then refuses.
    std::string_view name = arg.substr(0, arg.find('='));
    std::optional<std::string_view> value;
    if (name.size() < arg.size()) value = arg.substr(name.size() + 1);
    if (name == "--at" || name == "--warn-days") {
      if (!value) {
        if (i + 1 >= argc) {
          return std::unexpected(base::Errorf("{} needs a value", name));
        }
        // The next argument is taken whatever it looks like: "--warn-days --json" fails as a bad
        // number and does not set json.
        value = argv[++i];
      }
      if (name == "--at") {
        o.at = ParseAt(*value);
        if (!o.at) {
          return std::unexpected(base::Errorf(
              "--at value {} is not a time 2026-06-01 or 2026-06-01T12:00Z",
              base::Quote(*value)));
        }
      } else {
        std::optional<int> n = wholeNumber(*value);
        if (!n || *n < 0 || *n > kMaxWarnDays) {
          return std::unexpected(base::Errorf(
              "--warn-days value {} is not a whole number of days from 0 "
              "to {}",
              base::Quote(*value), kMaxWarnDays));
        }
        o.warn_days = *n;
      }
    } else if ((arg == "--json" || arg == "--help") && !value) {
      (arg == "--json" ? o.json : o.help) = true;
    } else if (arg.starts_with("-")) {
      // A flag given a value, such as "--json=1", ends here too.
      return std::unexpected(
          base::Errorf("unknown option {}", base::Quote(arg)));
    } else {
      return std::unexpected(
          base::Errorf("unexpected argument {}", base::Quote(arg)));
    }
  }
  return o;
}

// Takes "2026-06-01", "2026-06-01T12:00Z" or "2026-06-01T12:00:30Z", which are 10, 17 and 20
// characters long. The length is tested first because the separators are then read by fixed index.
// A date alone means 00:00:00 UTC that day. The parts are put together again as "20260601T120000Z"
// for ParseCompactUTC.
std::optional<base::Time> ParseAt(std::string_view text) {
  if (text.size() != 10 && text.size() != 17 && text.size() != 20) {
    return std::nullopt;
  }
  std::optional<int> y = digits(text, 0, 4), mo = digits(text, 5, 2),
                     d = digits(text, 8, 2);
  if (!y || !mo || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (text.size() > 10) {
    std::optional<int> h = digits(text, 11, 2), mi = digits(text, 14, 2);
    if (!h || !mi || text[10] != 'T' || text[13] != ':' || text.back() != 'Z') {
      return std::nullopt;
    }
    hour = *h;
    minute = *mi;
    if (text.size() == 20) {
      std::optional<int> s = digits(text, 17, 2);
      if (!s || text[16] != ':') return std::nullopt;
      second = *s;
    }
  }
  // The compact form's reader checks the calendar.
  return base::ParseCompactUTC(fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z",
                                           *y, *mo, *d, hour, minute, second));
}

// The match is exact: a base date one second past midnight on 1 January is unknown, and
// UsableUntil then gives no end for the key.
bool KnownBaseDate(const base::Time& base) {
  for (int year : {1993, 2014, 2035}) {
    if (base == base::FromCivil(year, 1, 1)) return true;
  }
  return false;
}

// The last minute for which the key can make tokens. KEN n leaves n + 1 steps of 65536 minutes
// from the base date, and the last identifier is one minute before the next step. Base 1993 with
// KEN 255 gives 256 steps, or 16777216 minutes, so the last minute is 2024-11-24 20:15. An unknown
// base date or a KEN outside 0 to 255 gives nullopt.
std::optional<base::Time> UsableUntil(const base::Time& base,
                                      std::int32_t ken) {
  if (!KnownBaseDate(base) || ken < 0 || ken > 255) return std::nullopt;
  return base::Time{base.sec + (std::int64_t{ken} + 1) * kKenStep - kMinute, 0};
}

std::string MinuteText(const base::Time& t) {
  return base::TimeText(t).substr(0, 16) + " UTC";
}

// Sets the key's two possible ends, by KEN and by issued-until date, against the check time. The
// earlier one becomes `end`, which is shown, while `last` holds the exact second that the
// comparisons use. `slot_active` comes from Check, since a key does not know its slot's state.
KeyDates DatesOf(const Held& h, const base::Time& at, int warn_days,
                 bool slot_active) {
  const api::Key& k = h.key;
  KeyDates d;
  d.usable_until = UsableUntil(k.BaseDate, k.Expiry);
  // The last second the key serves: to the end of its last minute by KEN,
  // to the instant IUT names.
  std::optional<std::int64_t> last;
  if (d.usable_until) {
    d.end = d.usable_until;
    last = d.usable_until->sec + kMinute - 1;
  }
  // An issued-until date counts when it is earlier than the KEN end, or when there is no KEN end.
  // A key with an unknown base date can thus still be ended or ending, though never usable.
  if (!k.EndDate.IsZero() && (!last || k.EndDate.sec < *last)) {
    d.end = k.EndDate;
    last = k.EndDate.sec;
  }
  if (last) {
    // With 86399 seconds left days_left is 0, and with 86400 it is 1. For a window of one day the
    // first is ending and the second is not; a window of 0 days warns of nothing. At the last
    // second itself the key has not ended yet.
    d.days_left = floorDiv(*last - at.sec, kDay);
    d.ended = *last < at.sec;
    d.ending = !d.ended && *last - at.sec < std::int64_t{warn_days} * kDay;
  }
  d.not_active = !k.Activedate.IsZero() && k.Activedate.sec > at.sec;
  d.usable = d.usable_until && !d.ended && !d.not_active && slot_active;
  // One word for a key that may have several troubles, so the order of the tests is the order of
  // weight: an ended key reads "ended" even in an unfinished slot. The findings still name the
  // other troubles.
  if (d.ended) {
    d.verdict = "ended";
  } else if (!d.usable_until) {
    d.verdict = "unknown dates";
  } else if (!slot_active) {
    d.verdict = "slot unfinished";
  } else if (d.not_active) {
    d.verdict = "not active";
  } else if (d.ending) {
    d.verdict = "ending";
  } else {
    d.verdict = "usable";
  }
  return d;
}

// Makes the report from what was read, with no further query to the module. Dates come first,
// because the key findings and the group findings are both drawn from them.
Report Check(const Holding& h, const base::Time& at, int warn_days) {
  Report r;
  r.at = at;
  r.warn_days = warn_days;
  std::map<std::string, bool> active;
  for (const cmd::Slot& s : h.slots) {
    active[s.ID] = s.State == cmd::active;
  }
  std::set<std::int32_t> seen;
  for (const Held& k : h.keys) {
    auto it = active.find(k.slot);
    // Keys from a file have no slot state and count as active, as does a key whose slot is not
    // among those listed.
    const bool slot_active = h.from_file || it == active.end() || it->second;
    // Pushed for a repeated key too, or dates would fall out of step with keys.
    r.dates.push_back(DatesOf(k, at, warn_days, slot_active));
    // A key listed twice is one key: its findings are given once.
    if (seen.insert(k.key.KeyID).second) {
      keyFindings(k, r.dates.back(), r.findings);
    }
  }
  slotFindings(h, r.findings);
  groupFindings(h, r.dates, r.findings);
  // Critical findings go first. The sort must be stable to keep keys, slots and groups in that
  // order within each severity, which the verdict line follows as well.
  std::stable_sort(r.findings.begin(), r.findings.end(),
                   [](const Finding& a, const Finding& b) {
                     return a.severity == Severity::Critical &&
                            b.severity != Severity::Critical;
                   });
  return r;
}

// Takes the highest status, so it relies on kOK, kWarning and kCritical rising in that order. No
// findings means kOK; kUnknown is never given here.
int Status(const Report& r) {
  int status = kOK;
  for (const Finding& f : r.findings) {
    status = std::max(status,
                      f.severity == Severity::Critical ? kCritical : kWarning);
  }
  return status;
}

// The verdict line stands first, then the terms of the check, the table if there are keys, and the
// findings if there are some. `r` must be Check's report of this same `h`.
std::string HumanText(const Holding& h, const Report& r) {
  std::string text = verdictLine(h, r);
  text += fmt::format("Checked at {}, warning window {} days, keys from {}.\n",
                      MinuteText(r.at), r.warn_days,
                      h.from_file ? "the simulator key file " +
                                        base::EscapeControls(h.source) +
                                        ": slot states are not known"
                                  : std::string("the module"));
  if (!h.keys.empty()) text += "\n" + rows(h, r);
  if (!r.findings.empty()) text += "\n";
  for (const Finding& f : r.findings) {
    text +=
        fmt::format("{} {}: {}\n", severityName(f.severity), f.code, f.text);
  }
  return text;
}

std::string JsonText(const Holding& h, const Report& r) {
  // Indexed by Status, so the words must stand in the order of its values, 0 to 2.
  static constexpr std::string_view kStatus[] = {"OK", "WARNING", "CRITICAL"};
  nlohmann::ordered_json doc;
  doc["checkTime"] = instantJson(r.at);
  doc["status"] = kStatus[Status(r)];
  doc["warnDays"] = r.warn_days;
  doc["source"] = {{"kind", h.from_file ? "simulator file" : "module"},
                   {h.from_file ? "path" : "device", h.source}};
  if (h.from_file) {
    doc["slots"] = nullptr;  // Not known: the file has none.
  } else {
    // Made an array before it is filled, so that a module without slots gives [] and differs from
    // the null of a key file. Names go in as they are, since the JSON writer escapes control
    // characters itself.
    doc["slots"] = nlohmann::ordered_json::array();
    for (const cmd::Slot& s : h.slots) {
      doc["slots"].push_back({{"name", s.ID},
                              {"state", stateName(s.State)},
                              {"kmc", s.Kmc},
                              {"keys", s.Keys}});
    }
  }
  doc["keys"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < h.keys.size(); ++i) {
    const api::Key& k = h.keys[i].key;
    const KeyDates& d = r.dates[i];
    doc["keys"].push_back({
        {"slot", h.from_file ? nlohmann::ordered_json(nullptr)
                             : nlohmann::ordered_json(h.keys[i].slot)},
        {"id", k.KeyID},
        {"activedate", instantJson(k.Activedate)},
        {"baseDate", instantJson(k.BaseDate)},
        {"currencyLimit", k.CurrencyLimit},
        {"version", static_cast<std::int32_t>(k.Version)},
        {"sgc", k.SGC},
        {"endDate", instantJson(k.EndDate)},
        {"kmc", k.KmcName},
        {"type", k.Type},
        {"unitLimit", k.UnitLimit},
        {"ken", k.Expiry},
        {"krn", k.Revision},
        {"usableUntil", optionalJson(d.usable_until)},
        {"end", optionalJson(d.end)},
        {"daysLeft", d.days_left ? nlohmann::ordered_json(*d.days_left)
                                 : nlohmann::ordered_json(nullptr)},
        {"verdict", d.verdict},
    });
  }
  doc["findings"] = nlohmann::ordered_json::array();
  for (const Finding& f : r.findings) {
    doc["findings"].push_back(
        {{"severity",
          f.severity == Severity::Critical ? "critical" : "warning"},
         {"code", f.code},
         {"text", f.text}});
  }
  // Module text may hold any byte: bad UTF-8 is replaced, never thrown on.
  // The members keep the order written here, the Key record's own.
  return doc.dump(2, ' ', false,
                  nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

// Reads slot by slot, and each key once for every slot that lists it, which is how duplicates
// reach slotFindings. A single failed reply gives up the whole reading: a partial one could make a
// supply group look as if it had no usable key.
base::Result<Holding> ReadModule() {
  Holding h;
  h.source = env::Config.Device;
  base::Result<std::vector<std::string>> names = cmd::SlotKeys();
  if (!names) return std::unexpected(std::move(names.error()));
  for (const std::string& name : *names) {
    base::Result<cmd::Slot> slot = cmd::ReadSlot(name);
    if (!slot) return std::unexpected(std::move(slot.error()));
    for (std::int32_t number : slot->Keys) {
      base::Result<api::Key> k = cmd::ReadKey(number);
      if (!k) return std::unexpected(std::move(k.error()));
      h.keys.push_back({std::move(*k), name});
    }
    // Moved only after the loop over slot->Keys, which still needs it.
    h.slots.push_back(std::move(*slot));
  }
  // A reply twice to the last query would check one key's dates as
  // another's.
  if (base::Result<void> in_step = sts6::LastInStep(); !in_step) {
    return std::unexpected(std::move(in_step.error()));
  }
  return h;
}

// The key file goes through cmd::Init, which has to succeed before cmd::Keys is used. The module
// is read directly instead, because the report also needs the slots and their states.
base::Result<Holding> Read() {
  if (env::Config.SimulatorInit.empty()) return ReadModule();
  if (base::Result<void> done = cmd::Init(); !done) {
    return std::unexpected(std::move(done.error()));
  }
  Holding h;
  h.from_file = true;
  h.source = env::Config.SimulatorInit;
  for (const api::Key& k : cmd::Keys) {
    h.keys.push_back({k, ""});
  }
  return h;
}

// Returns the exit status. The findings decide it only when the report was written whole; a failed
// read, an interrupt or a failed write gives kUnknown, whatever the findings say.
int Run(const Options& opts) {
  base::Result<Holding> held = Read();
  if (!held) {
    unknownLine(opts, held.error());
    // Ended at once, as inventory does: the process exit closes the link.
    tool::Abandon(held.error(), kUnknown);
    return kUnknown;
  }
  // The clock is read after the keys, so without --at the check time is the moment the reading
  // ended.
  const Report report = Check(*held, opts.at.value_or(now()), opts.warn_days);
  base::Result<void> written;
  // An interrupted check writes no findings; Finish logs why.
  if (base::Interrupted() != 0) {
    // Taken without a test, as the branch is entered only once an interrupt has come.
    base::Error stop = *base::InterruptError();
    unknownLine(opts, stop);
    written = std::unexpected(std::move(stop));
  } else {
    const std::string text =
        opts.json ? JsonText(*held, report) : HumanText(*held, report);
    written = base::WriteOutput(text, "the key check");
  }
  // Anything but 0 left the check unmade, 128 + a signal's number too.
  return tool::Finish(written, kUnknown) == 0 ? Status(report) : kUnknown;
}

}  // namespace keycheck
