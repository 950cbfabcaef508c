/*
 * Checks the two parsers of ";"-separated item lines, ParseKeyLine and ParseSlotRequest, in which
 * each item is a three-letter code run straight into its value. An accepted key line is compared
 * as a whole key. Refused lines sit in tables beside their exact error text, so rewording a
 * message in the parsers breaks these tests.
 */
#include "keyline.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "api/key.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key_testing.hpp"

namespace sim {
namespace {

TEST(ParseKeyLine, Items) {
  // BDT and DKG4 are accepted, yet nothing in the expected key reflects them. The ";" after the
  // last item is allowed.
  base::Result<api::Key> k = ParseKeyLine(
      "KID12;ACT20240131T235959Z;BDT;CLM-2.5e3;DKG4;IUT20301231T000000Z;"
      "KEN+255;KRN-1;KTC3;SGC123456;ULM7;");
  ASSERT_TRUE(k) << k.error().Text();
  api::Key want;
  want.KeyID = 12;
  want.Activedate = base::FromCivil(2024, 1, 31, 23, 59, 59);
  // CLM takes an exponent: -2.5e3 is -2.5 * 1000 = -2500.
  want.CurrencyLimit = -2500;
  want.Version = api::V4;
  want.EndDate = base::FromCivil(2030, 12, 31);
  want.Expiry = 255;
  want.Revision = -1;
  want.Type = 3;
  want.SGC = 123456;
  want.UnitLimit = 7;
  EXPECT_EQ(want, *k);
}

TEST(ParseKeyLine, Refusals) {
  // 2147483648 is one more than a signed 32-bit integer holds, 1e99 is refused although a double
  // could hold it, and 20241301 has a month 13.
  const std::pair<const char*, const char*> cases[] = {
      {"", "no KID item (the key number)"},
      {"SGC5", "no KID item (the key number)"},
      {"KID1;XY", "item \"XY\" is shorter than its three-letter code"},
      {"KID1;KID2", "code KID given twice"},
      {"KID1;FOO9", "unknown code \"FOO\""},
      {"KID1;KSLX", "unknown code \"KSL\""},
      {"KID2147483648",
       "KID value \"2147483648\" is not a 32-bit decimal integer"},
      {"KID1;KEN+-1", "KEN value \"+-1\" is not a 32-bit decimal integer"},
      {"KID1;SGC", "SGC value \"\" is not a 32-bit decimal integer"},
      {"KID1;CLMinf", "CLM value \"inf\" is not a finite decimal number"},
      {"KID1;CLM1e99", "CLM value \"1e99\" is not a finite decimal number"},
      {"KID1;ACT20241301T000000Z",
       "ACT value \"20241301T000000Z\" is not a date YYYYMMDDTHHMMSSZ"},
  };
  for (const auto& [line, want] : cases) {
    base::Result<api::Key> k = ParseKeyLine(line);
    ASSERT_FALSE(k) << line;
    EXPECT_EQ(want, k.error().Text()) << line;
  }
}

TEST(ParseSlotRequest, Items) {
  base::Result<SlotRequest> r = ParseSlotRequest("SLTVK-01;KSLKMC.2;");
  ASSERT_TRUE(r);
  EXPECT_EQ("VK-01", r->name);
  EXPECT_EQ("KMC.2", r->kmc);
  // Without a KSL item the kmc falls back to SMSIM.
  EXPECT_EQ("SMSIM", ParseSlotRequest("SLTX").value().kmc);

  // KSL is known here and KID is not, the reverse of ParseKeyLine. The empty item in "SLTA;;X" is
  // passed over, so X is the one refused. The last name has 33 characters, one over the limit.
  const std::pair<const char*, const char*> bad[] = {
      {"KSLK", "no SLT item (the slot name)"},
      {"SLTA;KID1", "unknown code \"KID\""},
      {"# slot A", "unknown code \"# s\""},
      {"SLTA;;X", "item \"X\" is shorter than its three-letter code"},
      {"SLTa b",
       "SLT value \"a b\" is not a name of 1 to 32 letters, digits, "
       "\".\", \"_\" or \"-\""},
      {"SLT123456789012345678901234567890123",
       "SLT value \"123456789012345678901234567890123\" is not a name of 1 to "
       "32 letters, digits, \".\", \"_\" or \"-\""},
  };
  for (const auto& [line, want] : bad) {
    base::Result<SlotRequest> x = ParseSlotRequest(line);
    ASSERT_FALSE(x) << line;
    EXPECT_EQ(want, x.error().Text()) << line;
  }
}

}  // namespace
}  // namespace sim
