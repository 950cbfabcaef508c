#pragma once
// The key check: which vending keys still serve and until when. The dates
// each key's attributes give, the findings over a set of slots and keys,
// and the two ways of writing them (for people, and JSON for machines),
// with the exit status of the monitoring-plugin convention.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "base/error.hpp"
#include "base/time.hpp"
#include "sts6/cmd/slot.hpp"

namespace keycheck {

// Exit statuses, as monitoring systems read them.
inline constexpr int kOK = 0;
inline constexpr int kWarning = 1;
inline constexpr int kCritical = 2;
inline constexpr int kUnknown = 3;

inline constexpr int kDefaultWarnDays = 90;
inline constexpr int kMaxWarnDays = 36500;

inline constexpr std::string_view kUsage =
    "usage: keycheck [--at TIME] [--warn-days N] [--json] [--help]\n";

// The usage line and what each option does, for --help.
std::string HelpText();

// The command line. `at` is unset when the check is against the clock.
struct Options {
  std::optional<base::Time> at;
  int warn_days = kDefaultWarnDays;
  bool json = false;
  bool help = false;
};

// The options of argv[1..argc-1]: "--at TIME" (or "--at=TIME"), "--warn-days
// N" (or "=N"), "--json", "--help". Fails on anything else with the reason
// for the usage line's caller: "unknown option \"-x\"", "--warn-days value
// \"x\" is not a whole number of days from 0 to 36500", "--at needs a
// value". Pure.
base::Result<Options> ParseArgs(int argc, const char* const* argv);

// "2026-06-01" (midnight), "2026-06-01T12:00Z" or "2026-06-01T12:00:30Z",
// UTC, as an instant; nullopt for anything else, an invalid calendar date
// included.
std::optional<base::Time> ParseAt(std::string_view text);

// Whether `base` is one of the base dates tokens are made on: 1993-01-01,
// 2014-01-01, 2035-01-01 (midnight UTC).
bool KnownBaseDate(const base::Time& base);

// The last minute whose token identifier a key with expiry number `ken` on
// `base` can carry: base + (ken + 1) * 65,536 minutes - 1 minute. nullopt
// when the base date is not known or `ken` is outside 0 to 255.
std::optional<base::Time> UsableUntil(const base::Time& base, std::int32_t ken);

// "2045-11-24 20:15 UTC": an instant to the minute, as people read it.
std::string MinuteText(const base::Time& t);

// One key as the check sees it: the key and the slot it was listed in
// (empty when the keys come from a simulator key file).
struct Held {
  api::Key key;
  std::string slot;
};

// What was read: the keys and, from a module, its slots.
struct Holding {
  bool from_file = false;    // Keys from the simulator key file.
  std::string source;        // The device or the key file's path.
  std::vector<cmd::Slot> slots;  // Empty from a file: states not known.
  std::vector<Held> keys;    // Slot after slot, in the module's order.
};

// What the dates of one held key say at the check time.
struct KeyDates {
  std::optional<base::Time> usable_until;  // From KEN and the base date.
  std::optional<base::Time> end;  // The earlier of that and IUT.
  std::optional<std::int64_t> days_left;  // Whole days to the end.
  bool ended = false;       // The check time is past the end.
  bool ending = false;      // The end lies within the warning window.
  bool not_active = false;  // ACT lies after the check time.
  bool usable = false;      // Makes tokens now: dates known, not ended,
                            // active, and in an ACTIVE slot.
  std::string_view verdict;  // One word or two, for the row.
};

// Dates of `h` at `at` with a warning window of `warn_days`; `slot_active`
// is false when the key's slot is known not to be ACTIVE. Pure.
KeyDates DatesOf(const Held& h, const base::Time& at, int warn_days,
                 bool slot_active);

enum class Severity { Warning, Critical };

struct Finding {
  Severity severity;
  std::string code;  // "key-ended", "slot-unfinished", …
  std::string text;  // One sentence, module text escaped.
};

struct Report {
  base::Time at;
  int warn_days = kDefaultWarnDays;
  std::vector<KeyDates> dates;    // One per Holding::keys entry.
  std::vector<Finding> findings;  // Critical ones first.
};

// The check of `h` at `at`. Pure.
Report Check(const Holding& h, const base::Time& at, int warn_days);

// kOK, kWarning or kCritical by the worst finding.
int Status(const Report& r);

// The verdict line, the rows, the findings, for people; module text escaped
// as in log lines.
std::string HumanText(const Holding& h, const Report& r);

// One JSON document; text from the module that is not valid UTF-8 has its
// bad bytes replaced by U+FFFD, so the document is always valid.
std::string JsonText(const Holding& h, const Report& r);

// Reads every slot and every key from the module through cmd, with the
// queries inventory sends, and checks the last reply was the last. The
// first failure is returned as cmd gives it. Between `Connect` and `Close`.
base::Result<Holding> ReadModule();

// The keys to check: from the simulator key file when the settings name
// one (cmd::Init; a file that cannot be read is a fatal stop), else
// ReadModule. After `Connect`.
base::Result<Holding> Read();

// Writes "KEYCHECK UNKNOWN: " and `message` (control characters escaped,
// one line) to standard output; never fails. For base::FatalNote.
void UnknownNote(std::string_view message);

// The whole job after the start-up: reads, checks at `opts.at` or now,
// writes the text or the JSON document to standard output and returns the
// exit status. A failed read is logged, "KEYCHECK UNKNOWN: " and its text
// go to standard output (nothing there with --json), and it gives
// kUnknown, as does an interrupt or a failed write. Closes the connection
// but after a failed read.
int Run(const Options& opts);

}  // namespace keycheck
