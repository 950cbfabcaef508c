#include "seed.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/key.hpp"
#include "base/testing.hpp"
#include "base/time.hpp"
#include "keyfile/keyfile.hpp"
#include "sts6/cmd/key_testing.hpp"

namespace sim {
namespace {

// The keys as the module lists them: slot after slot, each in its order.
std::vector<api::Key> listed(const Module& m) {
  // Walks the slots, not the map, whose order is by key number. at() throws when a slot lists a
  // number the map does not hold, so a mismatch between the two fails the test.
  std::vector<api::Key> keys;
  for (const KeySlot& s : m.slots) {
    for (std::int32_t n : s.keys)
      keys.push_back(m.keys.at(n));
  }
  return keys;
}

// Sections 1 and 2 name no slot and go to DEFAULT; 3 and 4 go to B2, whose KMC name comes from
// section 3 alone.
const char* const kTwoSlots =
    "[VKEY 01]\n"
    "SGC=123456\n"
    "KRN=1\n"
    "KEN=255\n"
    "DKGA=02\n"
    "TYPE=VUDK\n"
    "BASEDATE=1993\n"
    "[VKEY 02]\n"
    "SGC = 7\n"  // Not SGC: the code holds the space.
    "KEN=12x\n"  // Unreadable: 0, as inventory reads it.
    "DKGA=04\r\n"
    "[VKEY 03]\n"
    "SLOT=B2\n"
    "KMC=KMC-B\n"
    "ACT=20240131T235959Z\n"
    "IUT=20301231T000000Z\n"
    "CLM=100.25\n"
    "ULM=-3\n"
    "TYPE=VCDK\n"
    "[VKEY 04]\n"
    "SLOT = ignored\n"  // Not SLOT either.
    "SLOT=B2\n";

TEST(SeedKeys, SameKeysAsInventoryReadsAndSlots) {
  Module m;
  base::Result<std::vector<std::string>> w = SeedKeys(m, kTwoSlots);
  ASSERT_TRUE(w) << w.error().Text();
  EXPECT_TRUE(w->empty());

  std::vector<api::Key> want = keyfile::Parse(kTwoSlots).value();
  ASSERT_EQ(4u, want.size());
  want[2].Activedate = base::FromCivil(2024, 1, 31, 23, 59, 59);
  want[2].EndDate = base::FromCivil(2030, 12, 31);
  want[2].CurrencyLimit = 100.25f;
  want[2].UnitLimit = -3;
  EXPECT_EQ(want, listed(m));

  ASSERT_EQ(2u, m.slots.size());
  EXPECT_EQ("DEFAULT", m.slots[0].name);
  EXPECT_EQ("SMSIM", m.slots[0].kmc);
  EXPECT_EQ((std::vector<std::int32_t>{1, 2}), m.slots[0].keys);
  EXPECT_EQ("B2", m.slots[1].name);
  EXPECT_EQ("KMC-B", m.slots[1].kmc);
  EXPECT_EQ((std::vector<std::int32_t>{3, 4}), m.slots[1].keys);
  for (const KeySlot& s : m.slots)
    EXPECT_EQ(SlotState::Active, s.state);
}

TEST(SeedKeys, EmptyAndSectionlessFiles) {
  // KEN=5 ahead of any section is passed over because it is inventory's code; one of smsim's own
  // codes in that place is an error, as Refusals shows.
  for (const char* text : {"", "KEN=5\nnothing here\n", "\n\n"}) {
    Module m;
    ASSERT_TRUE(SeedKeys(m, text)) << text;
    EXPECT_TRUE(m.slots.empty()) << text;
    EXPECT_TRUE(m.keys.empty()) << text;
  }
}

TEST(SeedKeys, SlotComingBackKeepsItsKeysTogether) {
  Module m;
  base::Result<std::vector<std::string>> w =
      SeedKeys(m, "[VKEY 01]\nSLOT=A\n[VKEY 02]\nSLOT=B\n[VKEY 03]\nSLOT=A\n");
  ASSERT_TRUE(w);
  EXPECT_EQ((std::vector<std::string>{
                "line 5: slot A continues after other slots; its keys are "
                "listed together, not in file order"}),
            *w);
  EXPECT_EQ((std::vector<std::int32_t>{1, 3}), m.slots[0].keys);
}

// Key 1 creates the slot with the default KMC name, which does not count as given, so LATE may
// replace it. Key 3 names LATE again, and an equal name is no conflict.
TEST(SeedKeys, KmcLaterInTheSlot) {
  Module m;
  ASSERT_TRUE(
      SeedKeys(m, "[VKEY 01]\n[VKEY 02]\nKMC=LATE\n[VKEY 03]\nKMC=LATE\n"));
  EXPECT_EQ("LATE", m.slots[0].kmc);
}

TEST(SeedKeys, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"SLOT=A\n[VKEY 01]\n", "line 1: SLOT= comes before the first section"},
      {"[VKEY 01]\nKEN=1\n[VKEY 01]\n",
       "line 3: key 1 is already defined at line 1"},
      {"[VKEY 01]\n[VKEY 02]\nSLOT=a b\n",
       "line 3: SLOT value \"a b\" is not a name of 1 to 32 letters, digits, "
       "\".\", \"_\" or \"-\""},
      {"[VKEY 01]\nKMC=\n",
       "line 2: KMC value \"\" is not a name of 1 to 32 "
       "letters, digits, \".\", \"_\" or \"-\""},
      {"[VKEY 01]\nKMC=X\n[VKEY 02]\nKMC=Y\n",
       "line 4: KMC Y for slot DEFAULT, which line 2 gave KMC X"},
      {"[VKEY 01]\nACT=2024\n",
       "line 2: ACT value \"2024\" is not a date YYYYMMDDTHHMMSSZ"},
      {"[VKEY 01]\nCLM=1;KEN5\n", "line 2: CLM value \"1;KEN5\" holds \";\""},
      {"[VKEY 01]\nULM=x\n",
       "line 2: ULM value \"x\" is not a 32-bit decimal integer"},
  };
  for (const auto& [text, want] : cases) {
    // Sections placed before the refused one stay in the module, so every case starts with a new
    // one.
    Module m;
    base::Result<std::vector<std::string>> w = SeedKeys(m, text);
    ASSERT_FALSE(w) << text;
    EXPECT_EQ(want, w.error().Text()) << text;
  }
}

TEST(SeedKeys, SlotTableBound) {
  std::string text;
  for (int i = 0; i <= 64; ++i) {
    text += "[VKEY " + std::to_string(10 + i) + "]\nSLOT=S" +
            std::to_string(i) + "\n";
  }
  Module m;
  base::Result<std::vector<std::string>> w = SeedKeys(m, text);
  ASSERT_FALSE(w);
  EXPECT_EQ("line 129: no room for slot S64: all 64 slots are taken",
            w.error().Text());
}

TEST(LoadKeyFile, ReadsTheFileOrNamesIt) {
  base::TempDir dir;
  std::string path = dir.Write("keys.ini", "[VKEY 07]\nSGC=5\n");
  Module m;
  ASSERT_TRUE(LoadKeyFile(m, path));
  EXPECT_EQ(5, m.keys.at(7).SGC);

  std::string many;
  for (int i = 0; i <= 65536; ++i)
    many += "[\n";
  const std::pair<std::string, std::string> refused[] = {
      {dir.path + "/none.ini",
       "open " + dir.path + "/none.ini: No such file or directory"},
      {dir.Write("twice.ini", "[VKEY 01]\n[VKEY 01]\n"),
       "line 2: key 1 is already defined at line 1"},
      // Sections are counted as they are read, before any key is placed.
      {dir.Write("many.ini", many), "line 65537: more than 65536 keys"},
      // 16 MiB at most.
      {dir.Write("big.ini", std::string(16777217, '#')),
       "read " + dir.path + "/big.ini: larger than 16777216 bytes"},
  };
  for (const auto& [file, why] : refused) {
    Module none;
    base::Result<std::vector<std::string>> w = LoadKeyFile(none, file);
    ASSERT_FALSE(w) << file;
    EXPECT_EQ("key file " + file + ": " + why, w.error().Text());
  }
}

}  // namespace
}  // namespace sim
