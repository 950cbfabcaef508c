#pragma once
// The key check: which vending keys still serve and until when, written
// for people or as JSON, with the exit status monitoring systems read.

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

// Exit statuses.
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

// The command line; `at` is unset for a check against the clock.
struct Options {
  std::optional<base::Time> at;
  int warn_days = kDefaultWarnDays;
  bool json = false;
  bool help = false;
};

// The options of argv[1..argc-1], a value after a space or "=". Fails with
// the reason for the caller's usage line: "unknown option \"-x\"". Pure.
base::Result<Options> ParseArgs(int argc, const char* const* argv);

// "2026-06-01", "2026-06-01T12:00Z" or "2026-06-01T12:00:30Z" as an
// instant; nullopt for anything else, an invalid date included.
std::optional<base::Time> ParseAt(std::string_view text);

// Whether tokens are made on `base`: 1993, 2014 or 2035, 1 January.
bool KnownBaseDate(const base::Time& base);

// The last minute a token of a key with expiry number `ken` on `base` can
// carry; nullopt for a base date not known or `ken` outside 0 to 255.
std::optional<base::Time> UsableUntil(const base::Time& base, std::int32_t ken);

// "2045-11-24 20:15 UTC": an instant to the minute, as people read it.
std::string MinuteText(const base::Time& t);

struct Held {
  api::Key key;
  std::string slot;  // Empty for a key from the simulator key file.
};

struct Holding {
  bool from_file = false;        // Keys from the simulator key file.
  std::string source;            // The device or the key file's path.
  std::vector<cmd::Slot> slots;  // Empty from a file: states not known.
  std::vector<Held> keys;        // Slot after slot, in the module's order.
};

// What the dates of one key say at the check time.
struct KeyDates {
  std::optional<base::Time> usable_until;  // From KEN and the base date.
  std::optional<base::Time> end;           // The earlier of that and IUT.
  std::optional<std::int64_t> days_left;   // Whole days to the end.
  bool ended = false;                      // The check time is past the end.
  bool ending = false;       // The end lies within the warning window.
  bool not_active = false;   // ACT lies after the check time.
  bool usable = false;       // Makes tokens now: dates known, not ended,
                             // active, and in an ACTIVE slot.
  std::string_view verdict;  // One word or two, for the row.
};

// `slot_active` is false when the key's slot is known not to be ACTIVE.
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

// The verdict line, the rows and the findings, module text escaped.
std::string HumanText(const Holding& h, const Report& r);

// One JSON document, valid whatever the module sent: bad UTF-8 becomes
// U+FFFD.
std::string JsonText(const Holding& h, const Report& r);

// Every slot and key from the module, by inventory's queries; the first
// failure as cmd gives it. Between `Connect` and `Close`.
base::Result<Holding> ReadModule();

// The keys to check: through cmd::Init from the simulator key file the
// settings name (one that cannot be read is a fatal stop), else
// ReadModule. After `Connect`.
base::Result<Holding> Read();

// Writes "KEYCHECK UNKNOWN: " and `message`, escaped, as one line to
// standard output. For base::FatalNote.
void UnknownNote(std::string_view message);

// The job after the start-up: reads, checks, writes the report and
// returns the exit status. A failed read is logged and written after
// "KEYCHECK UNKNOWN: " (not with --json); it, an interrupt or a failed
// write gives kUnknown. Closes the connection but after a failed read.
int Run(const Options& opts);

}  // namespace keycheck
