// The tools under faults of the module link and of the settings, run end
// to end: replies cut short then hung up on or left silent, replies
// without end, stale input on a serial line, time-outs on connecting, on
// the serial lock and on a reply, settings nested too deep. Each case
// checks the exit status (an exact 1 or 2, so no tool died of a signal),
// the log, standard output and the exact commands the module received.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.hpp"
#include "one_key.hpp"
#include "sts6/frame.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The credit file allowance sends, and its one command.
const char kCredit[] =
    "--VENDCREDIT BEGINS--\nTXN1;AMT5.00;\n"
    "--VENDCREDIT ENDS--\n";
const char kCreditCommand[] = "SM?CIHTXN1;AMT5.00;~";

// A run of one tool against a faulty module: inventory lists the keys,
// allowance loads kCredit.
struct ToolRun {
  const char* tool;
  std::vector<std::string> commands;  // What the module receives.
  std::string failure;                // Context in front of a query error.
  int status;                         // On a failed query.
};

const ToolRun kInventory = {
    "inventory", {"SM?GL"}, "failed to query all KEK slots: ", 2};
const ToolRun kAllowance = {"allowance",
                            {kCreditCommand},
                            "error 0, failed to load in vending allowance: ",
                            1};

e2e::Run runTool(const Workdir& wd, const ToolRun& t) {
  if (std::string(t.tool) == "allowance") {
    wd.Write("credit.txt", kCredit);
    return RunTool(wd.path, t.tool, {"credit.txt"});
  }
  return RunTool(wd.path, t.tool);
}

// How a reply that has begun goes wrong.
enum class End { HangUp, Silence };

struct CutCase {
  Link link;
  const ToolRun* tool;
  std::size_t cut;  // Bytes of the reply (of the frame on a network) sent.
  End end;
};

std::string caseName(const CutCase& c) {
  return fmt::format("{} {} cut at {} then {}", LinkName(c.link), c.tool->tool,
                     c.cut, c.end == End::HangUp ? "hang-up" : "silence");
}

// A reply cut short is never taken for a whole one. On a serial line the
// read fails (here at the time-out, the module having fallen silent) and
// the query shows what came; on a network the missing bytes of the frame
// are a fatal stop. A hang-up does not apply to the pseudo-terminal: its
// end throws away what the tool has not read yet, so what the tool sees
// would depend on timing; a serial read that meets the end of its input
// is checked on a socket in sts6's own tests.
TEST(CutReplyTest, NeverTakenForAReply) {
  const std::string reply = OkReply({"PA1"});  // ABCDE00PA1~978B and CR.
  std::vector<CutCase> cases;
  for (std::size_t cut : {0, 1, 7, 10, 15}) {
    cases.push_back({Link::Pty, &kInventory, cut, End::Silence});
  }
  cases.push_back({Link::Pty, &kAllowance, 10, End::Silence});
  for (End end : {End::HangUp, End::Silence}) {
    for (Link link : {Link::Unix, Link::Tcp}) {
      // Inside the length, the header and the payload; all but the last
      // byte.
      for (std::size_t cut : {1, 5, 12, 23}) {
        cases.push_back({link, &kInventory, cut, end});
      }
      cases.push_back({link, &kAllowance, 12, end});
    }
  }
  for (Link link : {Link::Unix, Link::Tcp}) {
    cases.push_back({link, &kInventory, 0, End::Silence});
  }
  for (const CutCase& c : cases) {
    SCOPED_TRACE(caseName(c));
    const bool serial = c.link == Link::Pty;
    const std::string wire = serial ? reply : sts6::Frame(reply);
    ASSERT_LT(c.cut, wire.size());
    const std::string sent = wire.substr(0, c.cut);
    StandIn sm(c.link, [&](const std::string&) {
      return Answer{sent, true, c.end == End::HangUp};
    });
    Workdir wd(sm.Settings(c.end == End::Silence ? "sts_timeout = 0.2" : ""));
    e2e::Run run = runTool(wd, *c.tool);

    std::string want;
    if (!serial) {
      want = c.end == End::HangUp ? "recv error EOF\n"
                                  : "recv error reply timed out after 0.2s\n";
    } else {
      // After a time-out the tool waits on for the rest of the reply.
      want = c.end == End::HangUp ? "read errorEOF\n"
                                  : "read errorreply timed out after 0.2s\n"
                                    "no late reply within 0.2s after the "
                                    "time-out\n";
      want += c.tool->failure + "recv";
      if (!sent.empty()) {
        want += ": reply ended before its carriage return: \"" + sent + "\"";
      }
      want += "\n";
    }
    EXPECT_EQ(serial ? c.tool->status : 1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(want, StripLogPrefix(run.err));
    EXPECT_EQ(c.tool->commands, sm.Texts());
  }
}

// A serial reply that never ends is cut off at 1 MiB, a failed read like
// any other: the tool's memory stays bounded and it ends.
TEST(EndlessReplyTest, CutOffAtOneMebibyte) {
  const std::string endless((1 << 20) + 1, 'A');
  StandIn sm(Link::Pty, [&](const std::string&) {
    return Answer{endless, true};
  });
  Workdir wd(sm.Settings());
  e2e::Run run = RunTool(wd.path, "inventory");
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(
      "read errorreply longer than 1048576 bytes without a carriage return\n"
      "failed to query all KEK slots: recv: reply ended before its carriage "
      "return: \"" +
          std::string(64, 'A') + "\"... (1048577 bytes)\n",
      StripLogPrefix(run.err));
  EXPECT_EQ(std::vector<std::string>{"SM?GL"}, sm.Texts());
}

// Bytes left in a serial line before the tool starts (a reply meant for a
// tool that was stopped before it read it) are discarded: read as the
// answer to the first command, they would steer the whole run.
TEST(StaleInputTest, DiscardedBeforeTheFirstCommand) {
  const std::string stale_reply = OkReply({"PZ9"});
  for (const std::string& stale : {stale_reply, stale_reply.substr(0, 9)}) {
    SCOPED_TRACE(stale);
    StandIn sm(Link::Pty, OneKey);
    sm.Unasked(stale);
    Workdir wd(sm.Settings());
    ExpectOneKeyListing(wd, sm);
  }
}

// sts_timeout bounds each reply, not the run: a module that takes its time
// over every reply, each well within the bound, is served to the end.
TEST(TimeoutTest, BoundsEachReplyNotTheRun) {
  for (Link link : {Link::Pty, Link::Unix, Link::Tcp}) {
    SCOPED_TRACE(LinkName(link));
    StandIn sm(link, [](const std::string& text) {
      std::this_thread::sleep_for(200ms);
      return OneKey(text);
    });
    Workdir wd(sm.Settings("sts_timeout = 0.5"));
    ExpectOneKeyListing(wd, sm);
  }
}

// The serial lock held by another process: the tool gives up at
// sts_timeout, before any command.
TEST(TimeoutTest, LockWait) {
  StandIn sm(Link::Pty, [](const std::string&) { return Answer{}; });
  const int holder = ::open(sm.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX));
  Workdir wd(sm.Settings("sts_timeout = 0.2"));
  for (const ToolRun* t : {&kInventory, &kAllowance}) {
    e2e::Run run = runTool(wd, *t);
    EXPECT_EQ(1, run.status) << t->tool;
    EXPECT_EQ("", run.out) << t->tool;
    EXPECT_EQ(
        "con't lock device flock " + sm.Device() + ": timed out after 0.2s\n",
        StripLogPrefix(run.err))
        << t->tool;
  }
  ::close(holder);
  EXPECT_TRUE(sm.Texts().empty());
}

TEST(TimeoutTest, Connect) {
  for (Link link : {Link::Unix, Link::Tcp}) {
    SCOPED_TRACE(LinkName(link));
    Workdir wd("");
    support::FullListener full(link == Link::Unix ? wd.path + "/full.sock"
                                                  : "");
    WriteSettings(wd,
                  "device = \"" + full.Device() + "\"\nsts_timeout = 0.2\n");
    e2e::Run run = RunTool(wd.path, "inventory");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(fmt::format("can't connect server: dial {} {}: timed out after "
                          "0.2s\n",
                          link == Link::Unix ? "unix" : "tcp", full.Device()),
              StripLogPrefix(run.err));
    EXPECT_EQ("", full.Received());
  }
}

// `part` `n` times, joined by ".".
std::string dotted(const std::string& part, int n) {
  std::string out = part;
  for (int i = 1; i < n; ++i)
    out += "." + part;
  return out;
}

// Settings nested too deep (a dotted key of tens of thousands of parts
// used to overflow the stack of every tool) are refused with a settings
// error before anything else happens.
TEST(DeepSettingsTest, RefusedBeforeConnecting) {
  StandIn sm(Link::Unix, [](const std::string&) { return Answer{}; });
  const std::string key = dotted("a", 8000);  // Within the size bound.
  const std::string too_deep = "nested more than 64 levels deep";
  const std::pair<std::string, std::string> cases[] = {
      {key + " = 1", "(2, 129): " + too_deep},
      {"[" + key + "]", "(2, 1): " + too_deep},
      {"a = " + std::string(16000, '['),
       "(2, 69): Error while parsing value: exceeded maximum nested value "
       "depth of 64 (TOML_MAX_NESTED_VALUES)"},
  };
  for (const auto& [extra, where] : cases) {
    SCOPED_TRACE(where);
    Workdir wd(sm.Settings(extra));
    for (const ToolRun* t : {&kInventory, &kAllowance}) {
      e2e::Run run = runTool(wd, *t);
      EXPECT_EQ(1, run.status) << t->tool;
      EXPECT_EQ("", run.out) << t->tool;
      EXPECT_EQ("failed to read in the config file: While parsing config: " +
                    where + "\n",
                StripLogPrefix(run.err))
          << t->tool;
    }
  }
  EXPECT_EQ(0u, sm.Clients());
}

}  // namespace
}  // namespace e2e
