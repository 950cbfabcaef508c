#include "module.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/key.hpp"
#include "base/time.hpp"
#include "sts6/cmd/attribute.hpp"
#include "sts6/cmd/key_testing.hpp"
#include "sts6/command.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/reply.hpp"

namespace sim {
namespace {

// The command's reply as the tools take it apart.
sts6::Response ask(Module& m, const std::string& cmd, int want_status = kOK) {
  // The status is compared twice, in the Outcome and as parsed from the reply text, so that a
  // reply saying something other than the Outcome fails here. ok() must hold for status 0 alone.
  Outcome o = Handle(m, cmd);
  EXPECT_EQ(want_status, o.status) << cmd << ": " << o.note;
  sts6::Reply r = sts6::ParseReply(cmd, o.reply);
  EXPECT_EQ(want_status, r.res.Status) << cmd << ": " << o.reply;
  EXPECT_EQ(want_status == kOK, r.ok()) << cmd << ": " << o.reply;
  return r.res;
}

// A module holding slot A1 (keys 1 and 2, KMC K1) and B2 (key 3), active.
Module twoSlots() {
  Module m;
  // AddSlot and PlaceKey return a Refusal only when they refuse, so false means the change was
  // made.
  EXPECT_FALSE(AddSlot(m, "A1", "K1"));
  EXPECT_FALSE(AddSlot(m, "B2", "K2"));
  api::Key k;
  for (std::int32_t n : {1, 2, 3}) {
    k.KeyID = n;
    k.SGC = 100 + n;
    EXPECT_FALSE(PlaceKey(m, n < 3 ? 0 : 1, k));
  }
  // AddSlot makes a pending slot and PlaceKey leaves the state alone, so the slots are made active
  // directly, without KF.
  for (KeySlot& s : m.slots)
    s.state = SlotState::Active;
  return m;
}

// A known answer from an independent CRC-16/ARC: "SM!??11" gives 8338.
TEST(ReplyText, NotACommand) {
  Module m;
  EXPECT_EQ("SM!??11~8338\r", Handle(m, "XY").reply);
}

TEST(ReplyID, FromCommandLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"SM?GL", "SM!GL"}, {"SM?CIHabc~", "SM!CI"}, {"SM?", "SM!??"},
      {"SM?gl", "SM!??"}, {"XX?GL", "SM!??"},      {"", "SM!??"},
      {"SM?Gl", "SM!??"}, {"SM?gL", "SM!??"}};
  for (const auto& [cmd, want] : cases)
    EXPECT_EQ(want, ReplyID(cmd)) << cmd;
}

TEST(Handle, ReadsStateAsInventoryDoes) {
  Module m = twoSlots();
  sts6::Response gl = ask(m, "SM?GL");
  EXPECT_EQ("SM!GL", gl.ID);
  EXPECT_EQ((std::vector<std::string>{"PA1", "PB2"}), gl.Body);

  sts6::Response kq = ask(m, "SM?KQPA1~");
  // After the state and the KMC come the number of keys held, the room (kMaxSlotKeys), the slot's
  // position counted from 1, its name, and the key numbers in load order.
  EXPECT_EQ((std::vector<std::string>{"ACTIVE", "PK1", "N2", "N256", "N1",
                                      "PA1", "N1", "N2"}),
            kq.Body);
  EXPECT_EQ((std::vector<std::string>{"ACTIVE", "PK2", "N1", "N256", "N2",
                                      "PB2", "N3"}),
            ask(m, "SM?KQPB2~").Body);
}

TEST(Handle, EmptyModuleListsNoSlot) {
  Module m;
  EXPECT_EQ("SM!GL00~A811\r", Handle(m, "SM?GL").reply);
}

// What SM?GA reports reads back, through inventory's own reader, as the
// key the module holds, with KSL from the key's slot.
TEST(Handle, AttributesReadBackWhole) {
  Module m;
  ASSERT_FALSE(AddSlot(m, "S", "KMC-9"));
  api::Key k;
  k.KeyID = -7;
  k.Activedate = base::FromCivil(2024, 1, 31, 23, 59, 59);
  k.BaseDate = base::FromCivil(1993, 1, 1);
  k.CurrencyLimit = 1234.5f;
  k.Version = api::V6;
  k.SGC = 123456;
  k.EndDate = base::FromCivil(2030, 12, 31);
  k.Type = 2;
  k.UnitLimit = -1;
  k.Expiry = 255;
  k.Revision = 3;
  ASSERT_FALSE(PlaceKey(m, 0, k));
  sts6::Response ga = ask(m, "SM?GAN-7~");
  ASSERT_EQ(1u, ga.Body.size());
  // Set only after the key was placed: the KSL item is taken from the slot's KMC, so the key as
  // placed had no such name and the expected one needs it.
  k.KmcName = "KMC-9";
  EXPECT_EQ(k, cmd::ParseAttributes(-7, sts6::RdStr(ga.Body[0])));
  EXPECT_EQ(
      "PACT20240131T235959Z;BDT19930101T000000Z;CLM1234.5;DKG04;"
      "IUT20301231T000000Z;KEN255;KRN3;KSLKMC-9;KTC2;SGC123456;ULM-1;END;",
      ga.Body[0]);
}

TEST(Handle, AttributesOfVersionAndDates) {
  Module m;
  ASSERT_FALSE(AddSlot(m, "S", "K"));
  api::Key v4, none;
  v4.KeyID = 4;
  v4.Version = api::V4;
  none.KeyID = 5;
  ASSERT_FALSE(PlaceKey(m, 0, v4));
  ASSERT_FALSE(PlaceKey(m, 0, none));
  // No version leaves DKG out (the reader then gives 0); no date is an
  // empty value (the zero time).
  EXPECT_EQ("PACT;BDT;CLM0;DKG02;IUT;KEN0;KRN0;KSLK;KTC0;SGC0;ULM0;END;",
            ask(m, "SM?GAN4~").Body[0]);
  EXPECT_EQ("PACT;BDT;CLM0;IUT;KEN0;KRN0;KSLK;KTC0;SGC0;ULM0;END;",
            ask(m, "SM?GAN5~").Body[0]);
  api::Key want = none;
  // The reader fills in the KMC name from KSL, the one difference from the key as it was placed.
  want.KmcName = "K";
  EXPECT_EQ(want,
            cmd::ParseAttributes(5, sts6::RdStr(ask(m, "SM?GAN5~").Body[0])));
}

TEST(Handle, RefusesWithStatus) {
  const std::pair<const char*, int> cases[] = {
      {"SM?ZZ", kUnknownCommand},
      {"GL", kUnknownCommand},
      {"SM?GL~", kBadArguments},
      {"SM?KQPA1", kBadArguments},
      {"SM?KQNA1~", kBadArguments},
      {"SM?KQ~", kBadArguments},
      {"SM?KQPA1~PB2~", kBadArguments},
      {"SM?KQPZZ~", kUnknownSlot},
      {"SM?GAP1~", kBadArguments},
      {"SM?GAN1x~", kBadArguments},
      {"SM?GAN99999999999~", kBadArguments},
      {"SM?GAN9~", kUnknownKey},
      {"SM?KCP~", kEmptyPublicKey},
      {"SM?KCNabc~", kBadArguments},
      {"SM?KRPSLT~", kBadKeyLoad},
      {"SM?KLPA1~", kBadArguments},
      {"SM?KLPZZ~PKID5~", kUnknownSlot},
      {"SM?KLPA1~PKID5~", kSlotActive},
      {"SM?KF~", kBadArguments},
      {"SM?KFPZZ~", kUnknownSlot},
      {"SM?KFPA1~", kSlotActive},
      {"SM?KRPSLTA1~", kSlotActive},
      {"SM?CIH~", kEmptyCredit},
      {"SM?CIabc~", kBadArguments},
      {"SM?CIHabc", kBadArguments},
  };
  // Each case gets a fresh module, so the counts at the end show that this very command neither
  // added nor removed a slot or key. SM?KLPA1~ lacks its key line and answers kBadArguments
  // although A1 is active: the fields are checked before the slot's state. 99999999999 does not
  // fit 32 bits and is likewise a bad argument, not an unknown key.
  for (const auto& [cmd, status] : cases) {
    Module m = twoSlots();
    Outcome o = Handle(m, cmd);
    EXPECT_EQ(status, o.status) << cmd;
    EXPECT_EQ(Reply(ReplyID(cmd), status), o.reply) << cmd;
    EXPECT_FALSE(o.note.empty()) << cmd;
    EXPECT_EQ(2u, m.slots.size()) << cmd;
    EXPECT_EQ(3u, m.keys.size()) << cmd;
  }
}

TEST(Handle, RefusalNotes) {
  Module m = twoSlots();
  EXPECT_EQ("unknown command code SM?ZZ", Handle(m, "SM?ZZ").note);
  EXPECT_EQ("SM?KQ takes one slot field P<name>~", Handle(m, "SM?KQ").note);
  EXPECT_EQ("no slot \"ZZ\"", Handle(m, "SM?KQPZZ~").note);
  EXPECT_EQ("no key 9", Handle(m, "SM?GAN9~").note);
  EXPECT_EQ("slot A1 is already active", Handle(m, "SM?KRPSLTA1~").note);
  // A1 and B2 are active and take no keys, so a pending slot is reserved for the key line to be
  // read against.
  ASSERT_EQ(kOK, Handle(m, "SM?KRPSLTC3~").status);
  EXPECT_EQ("key line: KEN value \"x\" is not a 32-bit decimal integer",
            Handle(m, "SM?KLPC3~PKID9;KENx~").note);
  EXPECT_EQ("slot request: no SLT item (the slot name)",
            Handle(m, "SM?KRPKSLX~").note);
}

// The load sequence as the load tool sends it: reserve, keys, finish.
TEST(Handle, LoadsASlot) {
  Module m = twoSlots();
  EXPECT_EQ(std::vector<std::string>{"PC3"}, ask(m, "SM?KRPSLTC3;KSLKX~").Body);
  EXPECT_EQ("PENDING", ask(m, "SM?KQPC3~").Body[0]);
  EXPECT_EQ(
      std::vector<std::string>{"N7"},
      ask(m, "SM?KLPC3~PKID7;SGC9;DKG04;KTC2;KRN1;KEN255;BDT19930101T000000Z~")
          .Body);
  // The first key accepted moves the slot from pending to loading.
  EXPECT_EQ("LOADING", ask(m, "SM?KQPC3~").Body[0]);
  // Key 3 sits in B2: a number is unique across the whole module, not just within its slot. The
  // refusal leaves no trace, as the listing below shows N7 and N8 only.
  ask(m, "SM?KLPC3~PKID3~", kKeyInUse);
  // A ";" after the last item of a key line is accepted.
  ask(m, "SM?KLPC3~PKID8;~");
  EXPECT_EQ(std::vector<std::string>{"PC3"}, ask(m, "SM?KFPC3~").Body);
  EXPECT_EQ((std::vector<std::string>{"ACTIVE", "PKX", "N2", "N256", "N3",
                                      "PC3", "N7", "N8"}),
            ask(m, "SM?KQPC3~").Body);
  EXPECT_EQ((std::vector<std::string>{"PA1", "PB2", "PC3"}),
            ask(m, "SM?GL").Body);
  api::Key k = cmd::ParseAttributes(7, sts6::RdStr(ask(m, "SM?GAN7~").Body[0]));
  EXPECT_EQ(9, k.SGC);
  EXPECT_EQ(api::V6, k.Version);
  EXPECT_EQ(base::FromCivil(1993, 1, 1), k.BaseDate);
  EXPECT_EQ("KX", k.KmcName);

  // Once finished, a slot refuses all three load commands, so an active slot cannot be reset by
  // reserving it again.
  ask(m, "SM?KFPC3~", kSlotActive);
  ask(m, "SM?KRPSLTC3~", kSlotActive);
  ask(m, "SM?KLPC3~PKID9~", kSlotActive);
}

TEST(Handle, ReservingAnUnfinishedSlotStartsItOver) {
  Module m;
  ask(m, "SM?KRPSLTC3~");
  ask(m, "SM?KLPC3~PKID7~");
  // The second reservation drops key 7, takes the new KMC name and goes back to pending; the slot
  // is reused, still at position 1, not listed twice.
  ask(m, "SM?KRPSLTC3;KSLNEW~");
  EXPECT_EQ(
      (std::vector<std::string>{"PENDING", "PNEW", "N0", "N256", "N1", "PC3"}),
      ask(m, "SM?KQPC3~").Body);
  ask(m, "SM?GAN7~", kUnknownKey);
  ask(m, "SM?KLPC3~PKID7~");  // The number is free again.
}

// The bounds as the manual gives them: 64 slots, 256 keys in a slot, 1,024
// credit texts and 1 MiB of credit.
TEST(Handle, Bounds) {
  Module m;
  for (int i = 0; i < 64; ++i) {
    ask(m, "SM?KRPSLTS" + std::to_string(i) + "~");
  }
  ask(m, "SM?KRPSLTONEMORE~", kNoRoom);
  for (int i = 0; i < 256; ++i) {
    ask(m, "SM?KLPS0~PKID" + std::to_string(i) + "~");
  }
  ask(m, "SM?KLPS0~PKID99999~", kNoRoom);
  for (int i = 0; i < 1024; ++i)
    ask(m, "SM?CIHc~");
  EXPECT_EQ("the credit ledger is full", Handle(m, "SM?CIHc~").note);

  // The ledger's bytes: a credit that fills them exactly is taken, one byte
  // more is not.
  Module full;
  EXPECT_EQ(kOK,
            Handle(full, "SM?CIH" + std::string(1048575, 'c') + "~").status);
  ask(full, "SM?CIHc~");
  EXPECT_EQ(1048576u, full.ledger_bytes);
  EXPECT_EQ("the credit ledger is full", Handle(full, "SM?CIHc~").note);
}

TEST(Handle, CreditKeepsTextAsSent) {
  Module m;
  // Only the last "~" ends the credit; the one inside and the spaces at both ends are kept. The
  // reply's number counts the credits taken so far.
  EXPECT_EQ(std::vector<std::string>{"N1"}, ask(m, "SM?CIH 12~34 ~").Body);
  EXPECT_EQ(std::vector<std::string>{"N2"}, ask(m, "SM?CIHx~").Body);
  EXPECT_EQ((std::vector<std::string>{" 12~34 ", "x"}), m.ledger);
}

TEST(Handle, LoadRequestDependsOnlyOnTheKey) {
  Module m;
  sts6::Response a = ask(m, "SM?KCPkey one~");
  ASSERT_EQ(2u, a.Body.size());
  EXPECT_EQ(a.Body, ask(m, "SM?KCPkey one~").Body);
  EXPECT_NE(a.Body, ask(m, "SM?KCPkey two~").Body);
  EXPECT_EQ("P" + LoadRequest("key one"), a.Body[1]);
  // The field is "P" and the request, so more than 65 characters means a request of more than 64.
  EXPECT_GT(a.Body[1].size(), 65u);  // Spans two armor lines.
  // Reading the field and printing it again must give the same text, or the request would change
  // on its way through the tools.
  EXPECT_EQ(sts6::PrStr(sts6::RdStr(a.Body[1])), a.Body[1]);
  // LEN7 is the length of "key one", the space counted.
  EXPECT_TRUE(
      LoadRequest("key one").starts_with("SMSIM-VKLOAD-REQUEST;LEN7;FPR"));
}

TEST(Handle, FailOptionForcesStatusWithoutExecuting) {
  Module m;
  // CI is forced to 0 to show that even a forced success runs nothing: the reply lacks the N1
  // field a real credit gets, and the ledger stays empty.
  m.fail = {{"KR", 40}, {"CI", 0}};
  EXPECT_EQ(Reply("SM!KR", 40), Handle(m, "SM?KRPSLTC3~").reply);
  EXPECT_TRUE(m.slots.empty());
  EXPECT_EQ(Reply("SM!CI", 0), Handle(m, "SM?CIHabc~").reply);
  EXPECT_TRUE(m.ledger.empty());
  // GL is not in the map and is executed as usual.
  EXPECT_EQ(kOK, Handle(m, "SM?GL").status);
}

// Every command a tool sends reaches its handler, even with arguments it
// refuses.
TEST(Handle, KnowsEveryCommandOfTheWire) {
  for (const sts6::Command* c : sts6::kCommands) {
    Module m;
    const std::string cmd = sts6::FormatCommand(c->form, {"X", "X"});
    EXPECT_NE(kUnknownCommand, Handle(m, cmd).status) << cmd;
  }
}

TEST(Changes, OnlyTheCommandsThatChangeTheModule) {
  for (const char* c : {"SM?KRPA~", "SM?KLPA~PKID1~", "SM?KFPA~", "SM?CIHx~"})
    EXPECT_TRUE(Changes(c)) << c;
  for (const char* c : {"SM?GL", "SM?KQPA~", "SM?GAN1~", "SM?KCPk~", "KR", ""})
    EXPECT_FALSE(Changes(c)) << c;
}

// The slot words read back as the states they name; no other word does.
TEST(StateWord, ReadsBack) {
  for (SlotState s :
       {SlotState::Pending, SlotState::Loading, SlotState::Active})
    EXPECT_EQ(s, StateOf(StateWord(s))) << StateWord(s);
  EXPECT_EQ("PENDING", StateWord(SlotState::Pending));
  EXPECT_EQ("LOADING", StateWord(SlotState::Loading));
  EXPECT_EQ("ACTIVE", StateWord(SlotState::Active));
  for (const char* bad : {"", "active", "DONE", "ACTIVE "})
    EXPECT_FALSE(StateOf(bad)) << bad;
}

}  // namespace
}  // namespace sim
