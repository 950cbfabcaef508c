/*
 * Checks slotNames and parseSlot on hand-made field lists, without opening a connection. SlotReply
 * wraps a list in an otherwise fixed response, and the tables pair each list with the slot, names
 * or error text it must give.
 */
#include "sts6/cmd/slot.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sts6/cmd/key_internal.hpp"
#include "sts6/query.hpp"

namespace cmd {
namespace {

using Fields = std::vector<std::string>;

// A lone "P" is not an empty field, so it is kept and gives an empty name once its letter is gone.
TEST(SlotNames, Table) {
  const struct {
    Fields body;
    Fields want;
  } cases[] = {
      {{"PA1", "PB2"}, {"A1", "B2"}},
      // A module without slots answers an empty body: one empty field.
      {{""}, {}},
      {{"PA1", "", "PB2", ""}, {"A1", "B2"}},
      {{}, {}},
      {{"P"}, {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, slotNames(c.body)) << ::testing::PrintToString(c.body);
  }
}

// parseSlot takes the fields from the body and quotes the command only in its error, so the raw
// reply text need not match `body`.
sts6::Response SlotReply(Fields body) {
  return sts6::Response{"SM!KQ", 0, "SM?KQPA1~", "SM!KQ00~...~XXXX\r",
                        std::move(body)};
}

// The word must match whole and in case; anything else is pending. "PACTIVE" shows that no type
// letter is removed first.
TEST(ParseSlot, StateWord) {
  const struct {
    const char* word;
    SlotState want;
  } cases[] = {
      {"ACTIVE", active},   {"LOADING", loading}, {"PENDING", pending},
      {"active", pending},  {"PACTIVE", pending}, {"", pending},
      {"ACTIVE ", pending},
  };
  for (const auto& c : cases) {
    base::Result<Slot> s =
        parseSlot("A1", SlotReply({c.word, "Pkmc", "", "", "", ""}));
    // ASSERT leaves the test here, before `s->` could touch a result that holds no slot.
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ(c.want, s->State) << c.word;
  }
}

// Key numbers start at the seventh field, so the first row, with exactly six, has none.
TEST(ParseSlot, Fields) {
  const struct {
    Fields body;
    std::string kmc;
    std::vector<std::int32_t> keys;
  } cases[] = {
      // Fields 3 to 6 are never read, whatever they hold.
      {{"ACTIVE", "PKMC one", "N9", "N8", "PX", "N7"}, "KMC one", {}},
      {{"ACTIVE", "Pk", "", "", "", "", "N1", "N2"}, "k", {1, 2}},
      // "N" and "Nx" are key 0; an empty field is no key at all.
      {{"ACTIVE", "Pk", "", "", "", "", "N", "Nx", "", "N-4"}, "k", {0, 0, -4}},
      {{"PENDING", "", "", "", "", "", "N3"}, "", {3}},
  };
  for (const auto& c : cases) {
    base::Result<Slot> s = parseSlot("A1", SlotReply(c.body));
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ("A1", s->ID);
    EXPECT_EQ(c.kmc, s->Kmc);
    EXPECT_EQ(c.keys, s->Keys) << ::testing::PrintToString(c.body);
  }
}

TEST(ParseSlot, IDIsTheNameGiven) {
  // The name as the caller gave it, not the field sent for it.
  base::Result<Slot> s = parseSlot("B~2", SlotReply({"", "", "", "", "", ""}));
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ("B~2", s->ID);
}

// The count alone decides: five fields fail even when some are filled, while six empty ones pass
// in the test above.
TEST(ParseSlot, TooFewFields) {
  const struct {
    Fields body;
    const char* want;
  } cases[] = {
      {{""},
       "failed to query KEK slot: reply to SM?KQPA1~ has 1 fields, want at "
       "least 6"},
      {{"ACTIVE", "Pk", "", "", ""},
       "failed to query KEK slot: reply to SM?KQPA1~ has 5 fields, want at "
       "least 6"},
  };
  for (const auto& c : cases) {
    base::Result<Slot> s = parseSlot("A1", SlotReply(c.body));
    ASSERT_FALSE(s);
    EXPECT_EQ(c.want, s.error().Text());
  }
}

}  // namespace
}  // namespace cmd
