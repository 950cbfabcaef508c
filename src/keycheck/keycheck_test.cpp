/*
 * Pins the key check's results to fixed answers, with literal times in place of the clock. The
 * small builders below make keys, slots and a whole Holding in memory, so no module is needed;
 * Check turns that Holding into a Report, and Status, HumanText and JsonText are then judged on
 * that Report. A text function must get the same Holding its Report came from, since the dates run
 * parallel to its keys. Argument and time parsing and the end-date arithmetic are tested on their
 * own first.
 */
#include "keycheck/keycheck.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace keycheck {
namespace {

// Parts left out are zero, so At(2026, 6, 1) is midnight, the same instant a bare date must parse
// to.
base::Time At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return base::FromCivil(y, mo, d, h, mi, s);
}

// Known answers: the TID counts minutes since the base date in 24 bits, and
// KEN is its top 8 bits, so KEN 255 ends where the 24-bit count runs out
// (1993 + 2^24 minutes is 2024-11-24 20:16, the rollover).
TEST(UsableUntil, KnownAnswers) {
  // The expected value is the last minute before (KEN + 1) * 65,536 minutes have passed. For KEN
  // 96 that is 97 * 65,536 = 6,356,992 minutes, or 4,414 days and 13:52 after 2014-01-01, so the
  // last usable minute is 13:51 on 2026-02-01.
  const struct {
    int base;
    std::int32_t ken;
    const char* want;  // MinuteText, or nullptr for none.
  } cases[] = {
      {1993, 255, "2024-11-24 20:15 UTC"},
      {2014, 255, "2045-11-24 20:15 UTC"},
      {2014, 96, "2026-02-01 13:51 UTC"},
      {2014, 0, "2014-02-15 12:15 UTC"},
      {1993, 0, "1993-02-15 12:15 UTC"},
      // Eight leap days lie in the 2^24 minutes from 2035 as from 2014.
      {2035, 255, "2066-11-24 20:15 UTC"},
      // 2 * 65,536 minutes are 91 days and 32 minutes; 2035 is no leap
      // year.
      {2035, 1, "2035-04-02 00:31 UTC"},
      // 19 * 65,536 minutes from 2014 are 864 days and 17:04, over
      // 2016-02-29: a day earlier than without it.
      {2014, 18, "2016-05-14 17:03 UTC"},
      {2014, 16, "2016-02-13 16:31 UTC"},
      {2014, 256, nullptr},
      {2014, -1, nullptr},
      {2000, 255, nullptr},
      {1, 255, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.base << " KEN " << c.ken);
    std::optional<base::Time> got = UsableUntil(At(c.base, 1, 1), c.ken);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(c.want, MinuteText(*got));
      // MinuteText drops the seconds, so a result that is off by some seconds would still match
      // the text above; this catches it.
      EXPECT_EQ(0, got->sec % 60);
    }
  }
  // The zero time (no base date) is not a base date either.
  EXPECT_FALSE(UsableUntil(base::Time{}, 255).has_value());
  // A base date must be the year's first instant.
  EXPECT_FALSE(KnownBaseDate(At(2014, 1, 1, 0, 0, 1)));
}

// The accepted forms are strict: two-digit fields, a "T" before a time and a "Z" after it. The
// calendar counts as well, so 29 February passes in 2024 and fails in 2025, and hour 24 is refused
// rather than carried into the next day.
TEST(ParseAt, Forms) {
  const struct {
    const char* text;
    std::optional<base::Time> want;
  } cases[] = {
      {"2026-06-01", At(2026, 6, 1)},
      {"2026-06-01T12:00Z", At(2026, 6, 1, 12)},
      {"2026-06-01T12:00:30Z", At(2026, 6, 1, 12, 0, 30)},
      {"2024-02-29", At(2024, 2, 29)},
      {"2025-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-06-01T24:00Z", std::nullopt},
      {"2026-06-01T12:00", std::nullopt},
      {"2026-06-01 12:00Z", std::nullopt},
      {"2026-6-01", std::nullopt},
      {"20260601", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, ParseAt(c.text)) << c.text;
  }
}

TEST(ParseArgs, OptionsAndErrors) {
  auto parse = [](std::vector<const char*> args) {
    // ParseArgs starts reading at argv[1], so a program name has to fill the first place or the
    // first option under test would be skipped.
    args.insert(args.begin(), "keycheck");
    return ParseArgs(static_cast<int>(args.size()), args.data());
  };
  // One call covers both ways to give a value, after a space and after "=".
  base::Result<Options> o =
      parse({"--at", "2026-06-01", "--warn-days=30", "--json"});
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(At(2026, 6, 1), o->at);
  EXPECT_EQ(30, o->warn_days);
  EXPECT_TRUE(o->json);
  EXPECT_FALSE(o->help);
  o = parse({});
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->at.has_value());
  EXPECT_EQ(90, o->warn_days);
  EXPECT_TRUE(parse({"--help"})->help);

  // Each message quotes the offending text. "-1" after --warn-days is taken as its value and
  // refused for its range, not read as an option; 36501 is one past the largest window; and a flag
  // given a value, as in --json=yes, is reported whole as an unknown option.
  const struct {
    std::vector<const char*> args;
    const char* error;
  } bad[] = {
      {{"--at"}, "--at needs a value"},
      {{"--at", "tomorrow"},
       "--at value \"tomorrow\" is not a time 2026-06-01 or "
       "2026-06-01T12:00Z"},
      {{"--warn-days", "-1"},
       "--warn-days value \"-1\" is not a whole number of days from 0 to "
       "36500"},
      {{"--warn-days=36501"},
       "--warn-days value \"36501\" is not a whole number of days from 0 to "
       "36500"},
      {{"--warn-days", "9x"},
       "--warn-days value \"9x\" is not a whole number of days from 0 to "
       "36500"},
      {{"--json=yes"}, "unknown option \"--json=yes\""},
      {{"-v"}, "unknown option \"-v\""},
      {{"keys.ini"}, "unexpected argument \"keys.ini\""},
  };
  for (const auto& c : bad) {
    base::Result<Options> r = parse(c.args);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(c.error, r.error().Text());
  }
}

api::Key Key(std::int32_t id, std::int32_t sgc, std::int32_t type,
             std::int32_t krn, int base_year, std::int32_t ken) {
  // Activedate and EndDate stay unset here, so the end follows from the base date and KEN alone
  // until a test sets one of them.
  api::Key k;
  k.KeyID = id;
  k.SGC = sgc;
  k.Type = type;
  k.Revision = krn;
  k.BaseDate = At(base_year, 1, 1);
  k.Expiry = ken;
  return k;
}

cmd::Slot Slot(const std::string& name, cmd::SlotState state,
               std::vector<std::int32_t> keys) {
  return cmd::Slot{name, state, "KMC", std::move(keys)};
}

// A module with the given slots, each key placed in the slot listing it.
Holding Module(std::vector<cmd::Slot> slots,
               const std::vector<api::Key>& keys) {
  Holding h;
  h.source = "/dev/ttyACM0";
  h.slots = std::move(slots);
  // The slots' number lists drive the result: a key listed in two slots is added twice, once with
  // each slot's name, and a key that no slot lists is left out. The keys thus come out slot after
  // slot, the order Holding promises.
  for (const cmd::Slot& s : h.slots) {
    for (std::int32_t n : s.Keys) {
      for (const api::Key& k : keys) {
        if (k.KeyID == n) h.keys.push_back({k, s.ID});
      }
    }
  }
  return h;
}

// The severity letter goes in front of the code, so a single comparison checks severity, code and
// order together.
std::vector<std::string> Codes(const Report& r) {
  std::vector<std::string> codes;
  for (const Finding& f : r.findings) {
    codes.push_back(
        std::string(f.severity == Severity::Critical ? "C " : "W ") + f.code);
  }
  return codes;
}

// The check time of the tables: 2026-01-02 12:00 UTC.
const base::Time kNow = At(2026, 1, 2, 12);

TEST(Check, FindingsTable) {
  api::Key good = Key(1, 100, 2, 1, 2014, 255);
  api::Key credit = Key(2, 200, 3, 1, 2014, 255);
  api::Key old = Key(3, 200, 2, 1, 1993, 255);
  // KEN 96 on 2014 ends 2026-02-01 13:51: 30 days after kNow.
  api::Key soon = Key(4, 300, 2, 1, 2014, 96);
  // A copy of a good key needs a number of its own, because Module matches keys to slots by KeyID.
  // It stays in supply group 100, so the good key can keep that group usable while this one waits
  // for its activation date.
  api::Key late = good;
  late.KeyID = 5;
  late.Activedate = At(2026, 3, 1);
  api::Key dflt = Key(6, 400, 1, 1, 2014, 255);
  api::Key odd_base = Key(7, 100, 2, 2, 2000, 255);
  api::Key odd_ken = Key(8, 100, 2, 3, 2014, 256);
  api::Key iut = good;
  iut.KeyID = 9;
  iut.EndDate = At(2025, 12, 31);  // Earlier than KEN: it decides.
  using cmd::active;
  using cmd::loading;
  using cmd::pending;
  // Each case holds the complete list of findings, so an extra one fails as well as a missing one.
  // The supply group numbers matter: keys 2 and 3 share group 200, so the ended key 3 alone adds
  // sgc-unusable, while beside key 2 it gives key-ended only.
  const struct {
    const char* name;
    Holding held;
    std::vector<std::string> want;
    int status;
  } cases[] = {
      {"all good", Module({Slot("A1", active, {1, 2})}, {good, credit}), {}, 0},
      {"no keys at all", Module({}, {}), {}, 0},
      {"one ended, group kept by another",
       Module({Slot("A1", active, {2, 3})}, {credit, old}),
       {"C key-ended"},
       2},
      {"ended alone: the group has none",
       Module({Slot("A1", active, {3})}, {old}),
       {"C key-ended", "C sgc-unusable"},
       2},
      {"ending within the window",
       Module({Slot("A1", active, {4})}, {soon}),
       {"W key-ending"},
       1},
      {"not active yet, group kept",
       Module({Slot("A1", active, {1, 5})}, {good, late}),
       {"W key-not-active"},
       1},
      {"only default keys",
       Module({Slot("A1", active, {6})}, {dflt}),
       {"W sgc-default-only"},
       1},
      {"loading slot: its keys serve nothing",
       Module({Slot("A1", active, {2}), Slot("PS1", loading, {1})},
              {credit, good}),
       {"C slot-unfinished", "C sgc-unusable"},
       2},
      {"pending empty slot",
       Module({Slot("A1", active, {1}), Slot("B2", pending, {})}, {good}),
       {"C slot-unfinished"},
       2},
      {"unknown base date and KEN, group kept",
       Module({Slot("A1", active, {1, 7, 8})}, {good, odd_base, odd_ken}),
       {"W base-date-unknown", "W ken-out-of-range"},
       1},
      {"listed in two slots",
       Module({Slot("A1", active, {1}), Slot("B2", active, {1})}, {good}),
       {"W key-duplicate"},
       1},
      {"IUT before KEN ends it",
       Module({Slot("A1", active, {9})}, {iut}),
       {"C key-ended", "C sgc-unusable"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report r = Check(c.held, kNow, 90);
    EXPECT_EQ(c.want, Codes(r));
    EXPECT_EQ(c.status, Status(r));
    // Counts entries, not distinct keys: the key listed in two slots must get two KeyDates, or the
    // rows would no longer line up with Holding::keys.
    EXPECT_EQ(c.held.keys.size(), r.dates.size());
  }
}

TEST(Check, RevisionsAndWindow) {
  std::vector<api::Key> keys;
  std::vector<std::int32_t> numbers;
  // Ten usable keys of one supply group that differ only in number and revision, one more than is
  // allowed without a warning.
  for (int krn = 1; krn <= 10; ++krn) {
    keys.push_back(Key(krn, 100, 2, krn, 2014, 255));
    numbers.push_back(krn);
  }
  Holding ten = Module({Slot("A1", cmd::active, numbers)}, keys);
  EXPECT_EQ(std::vector<std::string>{"W sgc-revisions"},
            Codes(Check(ten, kNow, 90)));
  // Only the key goes; the slot still lists its number. The warning must vanish all the same, so
  // revisions are counted from Holding::keys and not from the slots' lists.
  ten.keys.pop_back();  // Nine revisions are allowed.
  EXPECT_TRUE(Check(ten, kNow, 90).findings.empty());

  // The warning window's edge: the key ends 30 days and 1h51m59s on.
  Holding soon =
      Module({Slot("A1", cmd::active, {4})}, {Key(4, 300, 2, 1, 2014, 96)});
  // The window is measured to the instant, not in whole days. From 2026-01-02 12:00, 31 days reach
  // 2026-02-02 12:00 and take in the end, while 30 days stop at 2026-02-01 12:00, short of 13:51.
  EXPECT_EQ(1, Status(Check(soon, kNow, 31)));
  EXPECT_EQ(0, Status(Check(soon, kNow, 30)));
  // Ended only after its last minute has passed.
  EXPECT_EQ(0, Status(Check(soon, At(2026, 2, 1, 13, 51, 59), 0)));
  // With a window of 0 days no warning comes first, so the status goes from 0 to 2 within one
  // second.
  EXPECT_EQ(2, Status(Check(soon, At(2026, 2, 1, 13, 52), 0)));
}

TEST(Check, Texts) {
  api::Key old = Key(1, 123456, 2, 1, 1993, 255);
  Holding h = Module(
      {Slot("A1", cmd::active, {1}), Slot("PS1", cmd::loading, {})}, {old});
  Report r = Check(h, kNow, 90);
  // Asserted, not just expected, because the lines below index the findings and would read past
  // the end of a shorter list.
  ASSERT_EQ(3u, r.findings.size());
  EXPECT_EQ(
      "key 1 of SGC 123456 KRN 1 is past its end since 2024-11-24 "
      "20:15 UTC: its token identifiers ran out",
      r.findings[0].text);
  EXPECT_EQ("slot PS1 is LOADING: a load was not finished", r.findings[1].text);
  EXPECT_EQ("supply group 123456 has no key usable now", r.findings[2].text);
  // The whole text: verdict, the check, the rows, the findings.
  EXPECT_EQ(
      "KEYCHECK CRITICAL: 1 key past its end, 1 slot not finished, 1 supply "
      "group without a usable key\n"
      "Checked at 2026-01-02 12:00 UTC, warning window 90 days, keys from "
      "the module.\n"
      "\n"
      "SLOT  NUMBER  SGC     KRN  TYPE  BASE  USABLE UNTIL          DAYS  "
      "VERDICT\n"
      "A1    1       123456  1    VUDK  1993  2024-11-24 20:15 UTC  -404  "
      "ended\n"
      "\n"
      "CRITICAL key-ended: key 1 of SGC 123456 KRN 1 is past its end since "
      "2024-11-24 20:15 UTC: its token identifiers ran out\n"
      "CRITICAL slot-unfinished: slot PS1 is LOADING: a load was not "
      "finished\n"
      "CRITICAL sgc-unusable: supply group 123456 has no key usable now\n",
      HumanText(h, r));

  // Two usable keys whose ends are far apart: the first line must name the earliest end,
  // 2026-02-01, and not that of key 1 in 2045. On 2025-01-01 it is still 396 days off, well
  // outside the 90-day window, so the verdict stays OK.
  Holding fine =
      Module({Slot("A1", cmd::active, {1, 2})},
             {Key(1, 100, 2, 1, 2014, 255), Key(2, 100, 3, 1, 2014, 96)});
  EXPECT_TRUE(HumanText(fine, Check(fine, At(2025, 1, 1), 90))
                  .starts_with("KEYCHECK OK: 2 keys usable, the first ends "
                               "2026-02-01\n"));
}

// Module text may hold any byte; the document stays JSON a parser takes,
// with the bad bytes replaced and the controls escaped.
TEST(JsonText, ParsesBackWithAnyBytes) {
  api::Key k = Key(1, 123456, 2, 1, 1993, 255);
  // The explicit length of 11 counts the bytes after the escapes are resolved. They include two
  // control bytes, 0xff, which UTF-8 never uses, and 0xc3, which needs a continuation byte but is
  // followed by "(".
  k.KmcName = std::string("K\x01\x1b[2J\xff\xc3(\"\\", 11);
  // Later than the end KEN gives, so it must not move usableUntil or daysLeft below; the end date
  // is still reported as it stands.
  k.EndDate = At(2030, 1, 1);
  // The literal is split after \x9b because a hex escape takes in as many hex digits as follow,
  // and the "1" would become part of it.
  Holding h = Module({cmd::Slot{"A\x9b"
                                "1",
                                cmd::active,
                                k.KmcName,
                                {1}}},
                     {k});
  const std::string text = JsonText(h, Check(h, kNow, 90));
  nlohmann::json doc = nlohmann::json::parse(text);  // Throws if not JSON.
  EXPECT_EQ("2026-01-02T12:00:00Z", doc["checkTime"]);
  EXPECT_EQ("CRITICAL", doc["status"]);
  EXPECT_EQ("module", doc["source"]["kind"]);
  EXPECT_EQ("/dev/ttyACM0", doc["source"]["device"]);
  // Each bad byte turns into its own U+FFFD (ef bf bd). The "(" after 0xc3 survives, since it is a
  // valid character and not part of the broken sequence.
  const std::string kmc = "K\x01\x1b[2J\xef\xbf\xbd\xef\xbf\xbd(\"\\";
  ASSERT_EQ(1u, doc["slots"].size());
  EXPECT_EQ(
      "A\xef\xbf\xbd"
      "1",
      doc["slots"][0]["name"]);
  EXPECT_EQ("ACTIVE", doc["slots"][0]["state"]);
  EXPECT_EQ(kmc, doc["slots"][0]["kmc"]);
  EXPECT_EQ(std::vector<int>{1},
            doc["slots"][0]["keys"].get<std::vector<int>>());
  ASSERT_EQ(1u, doc["keys"].size());
  const nlohmann::json& key = doc["keys"][0];
  for (const char* name :
       {"id", "activedate", "baseDate", "currencyLimit", "version", "sgc",
        "endDate", "kmc", "type", "unitLimit", "ken", "krn", "usableUntil",
        "daysLeft"}) {
    EXPECT_TRUE(key.contains(name)) << name;
  }
  EXPECT_EQ(1, key["id"]);
  // A date the key does not have is written as null, not left out, so readers find the same fields
  // for each key.
  EXPECT_EQ(nullptr, key["activedate"]);
  EXPECT_EQ("1993-01-01T00:00:00Z", key["baseDate"]);
  EXPECT_EQ("2030-01-01T00:00:00Z", key["endDate"]);
  EXPECT_EQ(kmc, key["kmc"]);
  EXPECT_EQ(123456, key["sgc"]);
  EXPECT_EQ(255, key["ken"]);
  EXPECT_EQ(1, key["krn"]);
  EXPECT_EQ(2, key["type"]);
  EXPECT_EQ("2024-11-24T20:15:00Z", key["usableUntil"]);
  EXPECT_EQ(-404, key["daysLeft"]);
  ASSERT_EQ(2u, doc["findings"].size());
  EXPECT_EQ("critical", doc["findings"][0]["severity"]);
  EXPECT_EQ("key-ended", doc["findings"][0]["code"]);
  // No raw control byte in the document itself.
  for (unsigned char c : text) {
    EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
  }

  // From a file: the slots are not known.
  Holding file;
  file.from_file = true;
  file.source = "keys.ini";
  file.keys.push_back({k, ""});
  doc = nlohmann::json::parse(JsonText(file, Check(file, kNow, 90)));
  // Null says the slot states are not known, which an empty array would not: that would read as a
  // module without slots. A key's empty slot name becomes null for the same reason.
  EXPECT_EQ(nullptr, doc["slots"]);
  EXPECT_EQ("simulator file", doc["source"]["kind"]);
  EXPECT_EQ("keys.ini", doc["source"]["path"]);
  EXPECT_EQ(nullptr, doc["keys"][0]["slot"]);
}

}  // namespace
}  // namespace keycheck
