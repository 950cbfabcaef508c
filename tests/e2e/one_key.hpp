#pragma once
// A module stand-in script for the simplest whole run: one slot A1 holding
// one key 7, the commands inventory sends to list it, and the listing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {

inline const std::string kOneKeyListing =
    inventory::kHeading +
    std::string("7, 123456, 4, 2, 1, 255, \"1993-01-01 00:00:00 +0000 UTC\"\n");
inline const std::vector<std::string> kOneKeyTexts = {"SM?GL", "SM?KQPA1~",
                                                      "SM?GAN7~"};

// The module's answer to `text`; any other command fails the test.
inline Answer OneKey(const std::string& text) {
  if (text == "SM?GL") return {OkReply({"PA1"})};
  if (text == "SM?KQPA1~") {
    return {OkReply({"ACTIVE", "PKMC", "N0", "N0", "N0", "N0", "N7"})};
  }
  if (text == "SM?GAN7~") {
    return {
        OkReply({"PSGC123456;DKG02;KTC2;KRN1;KEN255;BDT19930101T000000Z;X;Y"})};
  }
  ADD_FAILURE() << "unexpected command " << text;
  return {StatusReply("99")};
}

// Runs inventory in `wd` and expects the one-key listing, a quiet run and
// exactly the commands of that listing at `sm`.
inline void ExpectOneKeyListing(const Workdir& wd, const StandIn& sm) {
  e2e::Run run = RunTool(wd.path, "inventory");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kOneKeyListing, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(kOneKeyTexts, sm.Texts());
}

}  // namespace e2e
