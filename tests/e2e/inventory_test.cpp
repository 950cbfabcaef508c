// `inventory` as the operator runs it: against a module stand-in on each
// kind of link, and with a simulator key file.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

using Replies = std::map<std::string, std::string>;

// Slots A1 (keys 1, 2) and B2 (key 3).
Replies TwoSlots() {
  return {
      {"SM?GL", OkReply({"PA1", "PB2"})},
      {"SM?KQPA1~",
       OkReply({"ACTIVE", "PKMC1", "N0", "N0", "N0", "N0", "N1", "N2"})},
      {"SM?GAN1~", OkReply({"PSGC123456;DKG04;KTC2;KRN1;KEN255;"
                            "BDT19930101T000000Z;X;Y",
                            "Pignored"})},
      {"SM?GAN2~", OkReply({"PKEN7;KRN3;SGC-9;DKG02;KTC1;"
                            "BDT20240131T235959Z;CLM1.5;X;Y"})},
      {"SM?KQPB2~", OkReply({"LOADING", "PKMC2", "", "", "", "", "N3"})},
      // No version and no base date.
      {"SM?GAN3~", OkReply({"PSGC1;KTC3;X;Y"})},
  };
}

const std::vector<std::string> kFullRead = {
    "SM?GL", "SM?KQPA1~", "SM?GAN1~", "SM?GAN2~", "SM?KQPB2~", "SM?GAN3~"};

// Answers from `replies`; anything else is a fault of the tool.
Script Module(Replies replies) {
  return [replies](const std::string& text) -> Answer {
    auto it = replies.find(text);
    if (it != replies.end()) return {it->second};
    ADD_FAILURE() << "unexpected command " << text;
    return {StatusReply("99")};
  };
}

class InventoryTest : public ::testing::TestWithParam<Link> {};

// The listing holds every key of every slot in the module's order, after
// the heading; fields that hold nothing to read are passed over, not sent
// back.
TEST_P(InventoryTest, ListsWhatTheModuleHolds) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // Ignored by the tool.
    Replies replies;
    std::string rows;  // After the heading.
    std::vector<std::string> sent;
  } cases[] = {
      {"two slots",
       {"ignored", "arguments"},
       TwoSlots(),
       "1, 123456, 6, 2, 1, 255, \"1993-01-01 00:00:00 +0000 UTC\"\n"
       "2, -9, 4, 1, 3, 7, \"2024-01-31 23:59:59 +0000 UTC\"\n"
       "3, 1, 0, 3, 0, 0, \"0001-01-01 00:00:00 +0000 UTC\"\n",
       kFullRead},
      // No slots: the body is one empty field.
      {"no slots", {}, {{"SM?GL", OkReply({})}}, "", {"SM?GL"}},
      {"empty slot",
       {},
       {{"SM?GL", OkReply({"PA1"})},
        {"SM?KQPA1~", OkReply({"PENDING", "P", "", "", "", ""})}},
       "",
       {"SM?GL", "SM?KQPA1~"}},
      {"empty fields",
       {},
       {{"SM?GL", OkReply({"", "PA1", ""})},
        {"SM?KQPA1~", OkReply({"ACTIVE", "", "", "", "", "", "N5", "", "Nx"})},
        // An empty body is one empty field: no attributes.
        {"SM?GAN5~", OkReply({})},
        {"SM?GAN0~", OkReply({"PKEN1"})}},
       "5, 0, 0, 0, 0, 0, \"0001-01-01 00:00:00 +0000 UTC\"\n"
       "0, 0, 0, 0, 0, 0, \"0001-01-01 00:00:00 +0000 UTC\"\n",
       {"SM?GL", "SM?KQPA1~", "SM?GAN5~", "SM?GAN0~"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn module(GetParam(), Module(c.replies));
    Workdir dir(module.Settings());
    e2e::Run run = RunTool(dir.path, "inventory", c.args);
    EXPECT_EQ(inventory::kHeading + c.rows, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(c.sent, module.Texts());
  }
}

// A failed read stops with status 2: the error on standard error, nothing
// on standard output, and no command after the failed one.
TEST_P(InventoryTest, FailedReadEndsWithStatus2) {
  const struct {
    const char* command;  // The one that fails.
    std::string reply;
    const char* err;
    std::vector<std::string> sent;
  } cases[] = {
      {"SM?GL",
       StatusReply("05"),
       "failed to query all KEK slots: sts6: sts6.Response{ID:\"ABCDE\", "
       "Status:5, Send:\"SM?GL\", Recv:\"ABCDE05~DBCA\\r\", "
       "Body:[]string(nil)}\n",
       {"SM?GL"}},
      {"SM?KQPA1~",
       StatusReply("12"),
       "failed to query KEK slot: sts6: sts6.Response{ID:\"ABCDE\", "
       "Status:12, Send:\"SM?KQPA1~\", Recv:\"ABCDE12~898A\\r\", "
       "Body:[]string(nil)}\n",
       {"SM?GL", "SM?KQPA1~"}},
      {"SM?GAN2~",
       StatusReply("26"),
       "failed to query vending key's attributes: sts6: "
       "sts6.Response{ID:\"ABCDE\", Status:26, Send:\"SM?GAN2~\", "
       "Recv:\"ABCDE26~BA8B\\r\", Body:[]string(nil)}\n",
       {"SM?GL", "SM?KQPA1~", "SM?GAN1~", "SM?GAN2~"}},
      {"SM?KQPB2~",
       OkReply({"ACTIVE", "PKMC2"}),
       "failed to query KEK slot: reply to SM?KQPB2~ has 2 fields, want at "
       "least 6\n",
       {"SM?GL", "SM?KQPA1~", "SM?GAN1~", "SM?GAN2~", "SM?KQPB2~"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Replies replies = TwoSlots();
    replies[c.command] = c.reply;
    StandIn module(GetParam(), Module(replies));
    Workdir dir(module.Settings());
    e2e::Run run = RunTool(dir.path, "inventory");
    EXPECT_EQ("", run.out);
    EXPECT_EQ(c.err, StripLogPrefix(run.err));
    EXPECT_NE(run.err, StripLogPrefix(run.err)) << "no date prefix";
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(c.sent, module.Texts());
  }
}

TEST_P(InventoryTest, SimulatorKeyFile) {
  StandIn module(GetParam(), Module({}));
  Workdir dir(module.Settings());
  std::string ini =
      dir.Write("keys.ini",
                "[VKEY 01]\r\nKEN=255\r\nKRN=1\r\nSGC=123456\r\nDKGA=04\r\n"
                "TYPE=VUDK\r\nBASEDATE=1993\r\n\r\n[VKEY 02]\r\nSGC=-5\r\n");
  WriteSettings(dir, module.Settings("simulator_init = \"" + ini + "\""));
  e2e::Run run = RunTool(dir.path, "inventory");
  EXPECT_EQ(std::string(inventory::kHeading) +
                "1, 123456, 6, 2, 1, 255, \"1993-01-01 00:00:00 +0000 UTC\"\n"
                "2, -5, 0, 0, 0, 0, \"0001-01-01 00:00:00 +0000 UTC\"\n",
            run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  // The module is connected to, but not asked.
  EXPECT_EQ(std::vector<std::string>{}, module.Texts());
  if (GetParam() != Link::Pty) {
    EXPECT_EQ(1u, module.Clients());
  }
}

// A key file that cannot be read, or that holds more keys than a listing
// can (here 65,537 bare headers), stops the tool before any key is listed
// or any command sent.
TEST_P(InventoryTest, UnreadableSimulatorKeyFileIsFatal) {
  std::string too_many;
  for (int i = 0; i <= 65536; ++i)
    too_many += "[\n";
  const struct {
    const char* file;
    std::optional<std::string> text;  // Not written when unset.
    std::string err;  // After "failed to read key file ", the path put for %s.
  } cases[] = {
      {"missing.ini", std::nullopt, "open %s: No such file or directory\n"},
      {"keys.ini", too_many, "%s: line 65537: more than 65536 keys\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    StandIn module(GetParam(), Module({}));
    Workdir dir(module.Settings());
    std::string ini = dir.path + "/" + c.file;
    if (c.text) dir.Write(c.file, *c.text);
    WriteSettings(dir, module.Settings("simulator_init = \"" + ini + "\""));
    e2e::Run run = RunTool(dir.path, "inventory");
    std::string err = c.err;
    err.replace(err.find("%s"), 2, ini);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("failed to read key file " + err, StripLogPrefix(run.err));
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::vector<std::string>{}, module.Texts());
  }
}

INSTANTIATE_TEST_SUITE_P(Links, InventoryTest,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         [](const auto& info) {
                           return std::string(LinkName(info.param));
                         });

// The connection comes first, even with a simulator key file: a missing
// device stops the tool before the file is looked at.
TEST(Inventory, MissingDeviceIsFatalBeforeTheKeyFile) {
  Workdir dir("");
  std::string device = dir.path + "/no-such-device";
  WriteSettings(dir, "device = \"" + device + "\"\nsimulator_init = \"" +
                         dir.path + "/missing.ini\"\n");
  e2e::Run run = RunTool(dir.path, "inventory");
  EXPECT_EQ("", run.out);
  EXPECT_EQ("expected serial device or unix domain socket " + device + "\n",
            StripLogPrefix(run.err));
  EXPECT_EQ(1, run.status);
}

}  // namespace
}  // namespace e2e
