/*
 * Checks how attribute lists become key records and how limit texts become floats. Each list is
 * parsed and the whole record compared with an expected one built from WithID, so a field set by
 * mistake fails as surely as one left unset. Limits are compared exactly, without tolerance,
 * because the rounding itself is under test.
 */
#include "sts6/cmd/attribute.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "sts6/cmd/key_testing.hpp"

namespace cmd {
namespace {

api::Key WithID(std::int32_t id) {
  api::Key k;
  k.KeyID = id;
  return k;
}

TEST(ParseAttributes, Table) {
  api::Key act = WithID(7);
  act.Activedate = base::FromCivil(2024, 1, 31, 23, 59, 59);
  act.Version = api::V6;

  // Every field in the table is filled here. The list leaves table order after KTC: ULM is the
  // last entry, so finding SGC after it makes the search wrap round to the start. Its bare DKG has
  // an empty value, which reads as V4.
  api::Key all = WithID(1);
  all.Activedate = base::FromCivil(2020, 2, 29, 12, 0, 1);
  all.BaseDate = base::FromCivil(1993, 1, 1);
  all.CurrencyLimit = 12.5f;
  all.Version = api::V4;
  all.EndDate = base::FromCivil(2099, 12, 31, 23, 59, 59);
  all.KmcName = "KMC 1";
  all.Type = 2;
  all.UnitLimit = -7;
  all.SGC = 123456;
  all.Expiry = 255;
  all.Revision = 1;

  auto with = [](std::int32_t id, auto set) {
    api::Key k = WithID(id);
    set(k);
    return k;
  };
  const struct {
    const char* list;
    api::Key want;
  } cases[] = {
      {"ACT20240131T235959Z;DKG04;X;Y", act},
      {"ACT20200229T120001Z;BDT19930101T000000Z;CLM12.5;DKG;"
       "IUT20991231T235959Z;KSLKMC 1;KTC2;ULM-7;SGC123456;KEN255;KRN1;x;y",
       all},
      // The last two items are never attributes.
      {"KEN5;KRN1", WithID(1)},
      {"KEN5", WithID(1)},
      {"", WithID(1)},
      {"DKG4;x;y", with(1, [](api::Key& k) { k.Version = api::V4; })},
      {"DKG004;x;y", with(1, [](api::Key& k) { k.Version = api::V4; })},
      {"DKG04;x;y", with(1, [](api::Key& k) { k.Version = api::V6; })},
      {"IUT20241301T000000Z;ACT20240230T000000Z;BDT20240101T240000Z;x;y",
       WithID(1)},
      {"KEN12x;x;y", WithID(1)},
      {"KEN-3;x;y", with(-5, [](api::Key& k) { k.Expiry = -3; })},
      {"KRN99999999999;x;y",
       with(1, [](api::Key& k) { k.Revision = 2147483647; })},
      {"SGC1;SGC2;a;b", with(1, [](api::Key& k) { k.SGC = 2; })},
      {"sgc5;XYZ1;x;y", WithID(1)},
      {"CLMabc;KSL;x;y", WithID(1)},
      // Items too short to hold a code are passed over.
      {";;KE;KEN7;x;y", with(1, [](api::Key& k) { k.Expiry = 7; })},
  };
  for (const auto& c : cases) {
    // The expected record's KeyID is also the key passed in, so the row with -5 shows that the
    // number is carried over unchanged.
    EXPECT_EQ(c.want, ParseAttributes(c.want.KeyID, c.list)) << c.list;
  }
}

TEST(ParseLimit, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* text;
    float want;
  } cases[] = {
      {"12.5", 12.5f},
      {"-1.5e2", -150.0f},
      {"+3", 3.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1E+2", 100.0f},
      {"0.1", 0.1f},
      // Either side of the midpoint between FLT_MAX and 2^128.
      {"3.40282356e38", FLT_MAX},
      {"3.40282357e38", inf},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e-50", 0.0f},
      {"", 0.0f},
      {"abc", 0.0f},
      {"12.5x", 0.0f},
      {"1e", 0.0f},
      {".", 0.0f},
      {"+-1", 0.0f},
      {" 1", 0.0f},
      {"0x10", 0.0f},
      {"inf", 0.0f},
      {"nan", 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, ParseLimit(c.text)) << c.text;
  }
  // Negative zero equals zero, so the table's comparison could not see a lost sign; signbit shows
  // that a value too small for a float keeps it.
  EXPECT_TRUE(std::signbit(ParseLimit("-1e-50")));
}

}  // namespace
}  // namespace cmd
