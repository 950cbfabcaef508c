// `keycheck` as an operator and a monitoring system run it: against smsim
// on a Unix socket and a pseudo-terminal holding the sample keys, keys that
// end, a slot an interrupted load left LOADING, a supply group of default
// keys; each exit status, the settings failure and an out-of-step module
// included; and the JSON document read back by a real parser.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/quote.hpp"
#include "harness.hpp"
#include "one_key.hpp"

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every check here is made at a fixed time, not the clock's.
const std::string kAt = "2027-01-02T00:00Z";

class KeycheckTest : public ::testing::TestWithParam<Link> {};

// The sample keys: key 1 on base date 1993 ended with the rollover; the
// others serve until 2045, but key 2 is SGC 123456's only usable key left,
// and it is a default key.
const char kSampleText[] =
    "KEYCHECK CRITICAL: 1 key past its end\n"
    "Checked at 2027-01-02 00:00 UTC, warning window 90 days, keys from the "
    "module.\n"
    "\n"
    "SLOT  NUMBER  SGC     KRN  TYPE  BASE  USABLE UNTIL          DAYS  "
    "VERDICT\n"
    "A1    1       123456  1    VUDK  1993  2024-11-24 20:15 UTC  -769  ended\n"
    "A1    2       123456  2    VDDK  2014  2045-11-24 20:15 UTC  6901  "
    "usable\n"
    "B2    3       600727  1    VCDK  2014  2045-11-24 20:15 UTC  6901  "
    "usable\n"
    "\n"
    "CRITICAL key-ended: key 1 of SGC 123456 KRN 1 is past its end since "
    "2024-11-24 20:15 UTC: its token identifiers ran out\n"
    "WARNING sgc-default-only: supply group 123456 has only default keys "
    "(VDDK) usable: they make key change tokens, no credit tokens\n";

TEST_P(KeycheckTest, SampleKeys) {
  Workdir w("");
  auto sim = SmsimOn(GetParam(), w, {"--keys", kExamples + "/keys.ini"});
  e2e::Run run = RunTool(w.path, "keycheck", {"--at", kAt});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(kSampleText, run.out);
  EXPECT_EQ("", run.err);

  e2e::Run json = RunTool(w.path, "keycheck", {"--json", "--at", kAt});
  EXPECT_EQ(2, json.status);
  EXPECT_EQ("", json.err);
  nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ("2027-01-02T00:00:00Z", doc["checkTime"]);
  EXPECT_EQ(sim->device, doc["source"]["device"]);
  ASSERT_EQ(2u, doc["slots"].size());
  EXPECT_EQ("KMC-0002", doc["slots"][1]["kmc"]);
  ASSERT_EQ(3u, doc["keys"].size());
  EXPECT_EQ("2024-11-24T20:15:00Z", doc["keys"][0]["usableUntil"]);
  EXPECT_EQ(-769, doc["keys"][0]["daysLeft"]);
  EXPECT_EQ("2024-01-01T00:00:00Z", doc["keys"][2]["activedate"]);
  ASSERT_EQ(2u, doc["findings"].size());
  EXPECT_EQ("key-ended", doc["findings"][0]["code"]);
  EXPECT_EQ("critical", doc["findings"][0]["severity"]);
}

// One module per case, seeded from a key file the case writes; the
// verdict line and the findings decide the status.
TEST_P(KeycheckTest, StatusByFindings) {
  const std::string good =
      "[VKEY 01]\nSGC=100\nTYPE=VUDK\nKRN=1\nKEN=255\nBASEDATE=2014\n";
  const struct {
    const char* name;
    std::string keys;
    std::vector<std::string> args;
    int status;
    std::string verdict;   // The first line.
    std::string findings;  // Every line from the first finding on.
  } cases[] = {
      {"all usable",
       good,
       {},
       0,
       "KEYCHECK OK: 1 key usable, the first ends 2045-11-24",
       ""},
      // KEN 104 on base 2014 ends 2027-01-31 15:59.
      {"ending inside the window",
       good + "[VKEY 02]\nSGC=200\nTYPE=VUDK\nKRN=1\nKEN=104\n"
              "BASEDATE=2014\n",
       {},
       1,
       "KEYCHECK WARNING: 1 key ending within 90 days",
       "WARNING key-ending: key 2 of SGC 200 KRN 1 ends 2027-01-31 "
       "15:59 UTC, in 29 days\n"},
      {"outside a narrower window",
       good + "[VKEY 02]\nSGC=200\nTYPE=VUDK\nKRN=1\nKEN=104\n"
              "BASEDATE=2014\n",
       {"--warn-days", "20"},
       0,
       "KEYCHECK OK: 2 keys usable, the first ends 2027-01-31",
       ""},
      {"base date 1993 alone in its group",
       "[VKEY 05]\nSGC=300\nTYPE=VUDK\nKRN=1\nKEN=255\nBASEDATE=1993\n",
       {},
       2,
       "KEYCHECK CRITICAL: 1 key past its end, 1 supply group without a "
       "usable key",
       "CRITICAL key-ended: key 5 of SGC 300 KRN 1 is past its end since "
       "2024-11-24 20:15 UTC: its token identifiers ran out\n"
       "CRITICAL sgc-unusable: supply group 300 has no key usable now\n"},
      {"only default keys",
       "[VKEY 06]\nSGC=400\nTYPE=VDDK\nKRN=1\nKEN=255\nBASEDATE=2014\n",
       {},
       1,
       "KEYCHECK WARNING: 1 supply group with only default keys",
       "WARNING sgc-default-only: supply group 400 has only default keys "
       "(VDDK) usable: they make key change tokens, no credit tokens\n"},
      {"issued until and active from",
       good + "[VKEY 07]\nSGC=100\nTYPE=VUDK\nKRN=2\nKEN=255\nBASEDATE=2014\n"
              "IUT=20261231T000000Z\n"
              "[VKEY 08]\nSGC=100\nTYPE=VUDK\nKRN=3\nKEN=255\nBASEDATE=2014\n"
              "ACT=20270301T000000Z\n",
       {},
       2,
       "KEYCHECK CRITICAL: 1 key past its end",
       "CRITICAL key-ended: key 7 of SGC 100 KRN 2 is past its end since "
       "2026-12-31 00:00 UTC: it was issued until then\n"
       "WARNING key-not-active: key 8 of SGC 100 KRN 3 is not active until "
       "2027-03-01 00:00 UTC\n"},
      {"unknown base date and KEN",
       good + "[VKEY 09]\nSGC=100\nTYPE=VUDK\nKRN=4\nKEN=300\nBASEDATE=2014\n"
              "[VKEY 10]\nSGC=100\nTYPE=VUDK\nKRN=5\nKEN=255\nBASEDATE=2000\n",
       {},
       1,
       "KEYCHECK WARNING: 1 KEN out of range, 1 unknown base date",
       "WARNING ken-out-of-range: key 9 of SGC 100 KRN 4 has KEN 300, "
       "outside 0 to 255\n"
       "WARNING base-date-unknown: key 10 of SGC 100 KRN 5 has base date "
       "2000-01-01, not 1993, 2014 or 2035\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w("");
    auto sim = SmsimOn(GetParam(), w, {"--keys", w.Write("keys.ini", c.keys)});
    std::vector<std::string> args = {"--at", kAt};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::Run run = RunTool(w.path, "keycheck", args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.verdict, run.out.substr(0, run.out.find('\n')));
    const std::size_t at = run.out.find("\n\n", run.out.find("VERDICT"));
    EXPECT_EQ(c.findings,
              at == std::string::npos ? "" : run.out.substr(at + 2));
    EXPECT_EQ("", run.err);
  }
}

// A load interrupted after its first key leaves its slot LOADING; keycheck
// finds it, and the key in it serves nothing.
TEST_P(KeycheckTest, SlotLeftLoadingByAnInterruptedLoad) {
  Workdir w("");
  const std::string journal = w.path + "/journal";
  const std::string state = w.path + "/sm.state";
  // Each reply held back a second: the interrupt comes while load waits
  // for the first key's, well before the slot is finished.
  auto sim = SmsimOn(GetParam(), w,
                     {"--keys", kExamples + "/keys.ini", "--state", state,
                      "--journal", journal, "--delay-ms", "1000"});
  Child load(Spawn{BinDir() + "/load",
                   {"load", kExamples + "/vkload-resp.txt"},
                   w.path,
                   {},
                   {},
                   "",
                   ""});
  ASSERT_TRUE(Eventually(
      [&] { return FileText(journal).find("SM?KL") != std::string::npos; },
      20s));
  EXPECT_EQ(128 + SIGINT, load.Signal(SIGINT, Clock::now() + 20s));
  // The module as load left it, now answering at once.
  sim.reset();
  sim = SmsimOn(GetParam(), w, {"--state", state});

  e2e::Run run = RunTool(w.path, "keycheck", {"--at", kAt});
  EXPECT_EQ(2, run.status);
  EXPECT_TRUE(run.out.starts_with(
      "KEYCHECK CRITICAL: 1 key past its end, 1 slot not finished\n"))
      << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find("VK03  11      123456  3    VUDK  2014  2045-11-24 "
                         "20:15 UTC  6901  slot unfinished\n"))
      << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find("CRITICAL slot-unfinished: slot VK03 is LOADING: a "
                         "load was not finished\n"))
      << run.out;
  EXPECT_EQ("", run.err);
}

INSTANTIATE_TEST_SUITE_P(Links, KeycheckTest,
                         ::testing::Values(Link::Unix, Link::Pty),
                         [](const auto& info) { return LinkName(info.param); });

// The keys of a simulator key file, as inventory reads them: no slots.
TEST(Keycheck, SimulatorKeyFile) {
  StandIn module(Link::Unix, [](const std::string& text) {
    ADD_FAILURE() << "unexpected command " << text;
    return Answer{StatusReply("99")};
  });
  Workdir w(module.Settings("simulator_init = \"" + kExamples + "/keys.ini\""));
  e2e::Run run = RunTool(w.path, "keycheck", {"--at", kAt});
  EXPECT_EQ(2, run.status);
  EXPECT_TRUE(run.out.starts_with(
      "KEYCHECK CRITICAL: 1 key past its end\n"
      "Checked at 2027-01-02 00:00 UTC, warning window 90 days, keys from "
      "the simulator key file " +
      kExamples + "/keys.ini: slot states are not known.\n"))
      << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find("-     1       123456  1    VUDK  1993  2024-11-24 "
                         "20:15 UTC  -769  ended\n"))
      << run.out;
  EXPECT_TRUE(module.Texts().empty());
}

// Text from the module may hold any byte: the document stays JSON, the
// text the module sent read back but for the bytes that are not UTF-8.
TEST(Keycheck, JsonWithControlBytesAndBadUtf8) {
  const std::string kmc = "K\x01\x1b[2J\xff\xfe";
  StandIn module(Link::Unix, [&](const std::string& text) -> Answer {
    if (text == "SM?GL") return {OkReply({"PA1"})};
    if (text == "SM?KQPA1~") {
      return {OkReply({"ACTIVE", "P" + kmc, "N0", "N0", "N0", "N0", "N7"})};
    }
    if (text == "SM?GAN7~") {
      return {OkReply(
          {"PSGC1;KTC2;KRN1;KEN255;BDT20140101T000000Z;KSL" + kmc + ";X;Y"})};
    }
    ADD_FAILURE() << "unexpected command " << text;
    return {StatusReply("99")};
  });
  Workdir w(module.Settings());
  e2e::Run run = RunTool(w.path, "keycheck", {"--json", "--at", kAt});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  nlohmann::json doc = nlohmann::json::parse(run.out);
  const std::string shown = "K\x01\x1b[2J\xef\xbf\xbd\xef\xbf\xbd";
  EXPECT_EQ(shown, doc["slots"][0]["kmc"]);
  EXPECT_EQ(shown, doc["keys"][0]["kmc"]);
  EXPECT_EQ("OK", doc["status"]);

  // For people the control bytes are escaped, as in the log.
  e2e::Run text = RunTool(w.path, "keycheck", {"--at", kAt});
  EXPECT_EQ(0, text.status);
  EXPECT_EQ(std::string::npos, text.out.find('\x1b'));
}

// Status 3 for every check left unmade, with the start-up's own messages;
// the four tools keep status 1 for the same stops.
TEST(Keycheck, UnknownWhenTheCheckIsNotMade) {
  Workdir none("");
  std::filesystem::remove(none.path + "/etc/tally.toml");
  const std::string no_settings = fmt::format(
      "failed to read in the config file: Config File \"tally\" Not Found "
      "in \"[{}/etc]\"\n",
      none.path);
  e2e::Run run = RunTool(none.path, "keycheck");
  EXPECT_EQ(3, run.status);
  EXPECT_EQ(no_settings, StripLogPrefix(run.err));
  // The monitoring line says it too, but not into a JSON reader.
  EXPECT_EQ("KEYCHECK UNKNOWN: " + no_settings, run.out);
  run = RunTool(none.path, "keycheck", {"--json"});
  EXPECT_EQ(3, run.status);
  EXPECT_EQ(no_settings, StripLogPrefix(run.err));
  EXPECT_EQ("", run.out);
  run = RunTool(none.path, "inventory");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(no_settings, StripLogPrefix(run.err));
  EXPECT_EQ("", run.out);

  Workdir gone("device = \"/nonexistent/sm.sock\"\n");
  const std::string no_device =
      "expected serial device or unix domain socket /nonexistent/sm.sock\n";
  run = RunTool(gone.path, "keycheck");
  EXPECT_EQ(3, run.status);
  EXPECT_EQ(no_device, StripLogPrefix(run.err));
  EXPECT_EQ("KEYCHECK UNKNOWN: " + no_device, run.out);
  EXPECT_EQ(1, RunTool(gone.path, "inventory").status);

  StandIn module(Link::Unix, OneKey);
  Workdir missing_file("");
  WriteSettings(missing_file,
                module.Settings("simulator_init = \"" + missing_file.path +
                                "/keys.ini\""));
  run = RunTool(missing_file.path, "keycheck");
  EXPECT_EQ(3, run.status);
  EXPECT_TRUE(StripLogPrefix(run.err).starts_with("failed to read key file "))
      << run.err;

  // Bad options: the reason and the usage line, before any settings.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"--at", "yesterday"}, {"--warn-days"}, {"--verbose"}}) {
    run = RunTool(none.path, "keycheck", args);
    EXPECT_EQ(3, run.status) << args[0];
    EXPECT_TRUE(run.err.starts_with("keycheck: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(
        "\nusage: keycheck [--at TIME] [--warn-days N] [--json] [--help]\n"))
        << run.err;
    EXPECT_EQ("", run.out);
  }
  run = RunTool(none.path, "keycheck", {"--help"});
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(run.out.starts_with("usage: keycheck ")) << run.out;
}

// The module refuses a query, or answers one twice: the check is not made,
// and the monitoring line says why.
TEST(Keycheck, UnknownOnARefusedOrOutOfStepModule) {
  const struct {
    const char* name;
    Script script;
    std::string reason;  // The logged error, and the UNKNOWN line's text.
  } cases[] = {
      {"refused",
       [](const std::string& text) -> Answer {
         if (text == "SM?KQPA1~") return {ModuleReply(text, "20")};
         return OneKey(text);
       },
       "failed to query KEK slot: sts6: sts6.Response{ID:\"SM!KQ\", "
       "Status:20, Send:\"SM?KQPA1~\", Recv:" +
           base::Quote(ModuleReply("SM?KQPA1~", "20")) +
           ", Body:[]string(nil)}"},
      {"out of step",
       [](const std::string& text) -> Answer {
         Answer a = OneKey(text);
         if (text == "SM?KQPA1~") a.again = a.bytes;  // In the same write.
         return a;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn module(Link::Unix, c.script);
    Workdir w(module.Settings());
    e2e::Run run = RunTool(w.path, "keycheck", {"--at", kAt});
    EXPECT_EQ(3, run.status);
    std::string err = StripLogPrefix(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ("KEYCHECK UNKNOWN: " + err, run.out);
    if (!c.reason.empty()) {
      EXPECT_EQ(c.reason + "\n", err);
    }
    // Nothing after the failure goes out.
    EXPECT_EQ(2u, module.Texts().size());
    e2e::Run json = RunTool(w.path, "keycheck", {"--json", "--at", kAt});
    EXPECT_EQ(3, json.status);
    EXPECT_EQ("", json.out);
  }
}

// An interrupt while a reply is awaited ends the check unmade: status 3,
// where the four tools give 128 + the signal.
TEST(Keycheck, InterruptIsUnknown) {
  StandIn module(Link::Unix, [](const std::string& text) {
    if (text == "SM?KQPA1~") std::this_thread::sleep_for(500ms);
    return OneKey(text);
  });
  Workdir w(module.Settings());
  Child check(
      Spawn{BinDir() + "/keycheck", {"keycheck"}, w.path, {}, {}, "", ""});
  ASSERT_TRUE(module.WaitForCommands(2, 20s));
  EXPECT_EQ(3, check.Signal(SIGINT, Clock::now() + 20s));
  // The slot's reply is awaited, the key's query never sent.
  const std::string why =
      "failed to query vending key's attributes: interrupted by SIGINT";
  EXPECT_EQ("KEYCHECK UNKNOWN: " + why + "\n", check.Out());
  EXPECT_EQ(
      "interrupted by SIGINT: waiting up to 10s for the module's reply "
      "to SM?KQPA1~; interrupt again to stop now\n" +
          why + "\n",
      StripLogPrefix(check.Err()));
  EXPECT_EQ(2u, module.Texts().size());
}

}  // namespace
}  // namespace e2e
