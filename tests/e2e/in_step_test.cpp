// Every reply answers its own command, end to end: a module that answers
// one command twice or sends a reply nobody asked for, a module that
// answers after the tool gave up, a run interrupted while it waits, and a
// module that stops taking commands in. Each run ends with its own result
// or a clear error and a status other than 0, never with another
// command's answer.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "armor_files.hpp"
#include "base/quote.hpp"
#include "harness.hpp"
#include "one_key.hpp"
#include "sts6/frame.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keys 1 and 2 in slot A1, each with a short attribute reply of its own.
Answer twoKeys(const std::string& text) {
  if (text == "SM?GL") return {OkReply({"PA1"})};
  if (text == "SM?KQPA1~") {
    return {OkReply({"ACTIVE", "PKMC", "N0", "N0", "N0", "N0", "N1", "N2"})};
  }
  if (text == "SM?GAN1~") return {OkReply({"PSGC11;X;Y"})};
  if (text == "SM?GAN2~") return {OkReply({"PSGC22;X;Y"})};
  ADD_FAILURE() << "unexpected command " << text;
  return {StatusReply("99")};
}

// A module that grants slot PS1 and takes every key.
Answer loadModule(const std::string& text) {
  if (text.starts_with("SM?KR")) {
    return {ModuleReply(text, "00", {"PS1", "PKMC1"})};
  }
  return {ModuleReply(text, "00")};
}

const char kKeyFile[] = "REQ-1\nK1\nK2\nK3\n";
const std::vector<std::string> kLoadTexts = {"SM?KRPREQ-1~", "SM?KLPS1~PK1~",
                                             "SM?KLPS1~PK2~", "SM?KLPS1~PK3~",
                                             "SM?KFPS1~"};

const char kUnasked[] = "out of step with the module: it sent ";

struct StrayCase {
  Link link;
  bool load;   // load, else inventory.
  bool twice;  // The trigger's reply again, else another reply.
  std::chrono::milliseconds pause;  // 0: in the same write as the reply.
};

std::string strayName(const StrayCase& c) {
  return fmt::format(
      "{} {} {} after {}ms", LinkName(c.link), c.load ? "load" : "inventory",
      c.twice ? "reply twice" : "unasked reply", c.pause.count());
}

// The module sends more than the one reply to one command: the same reply
// again (a retransmission) or another one. The next command never goes
// out; the run stops with what came, inventory with status 2 and no
// listing, load with its progress. A stray reply in the same write as the
// reply is met in the tool's buffer; one after a pause waits on the link,
// and load's own pause between steps lets it come before the next command.
// Should it come later all the same, it is taken for the next command's
// reply and the real one is then met instead: the run fails either way.
TEST(StrayReplyTest, StopsTheRun) {
  std::vector<StrayCase> cases;
  for (Link link : {Link::Pty, Link::Unix, Link::Tcp}) {
    for (bool twice : {true, false}) {
      cases.push_back({link, false, twice, 0ms});
      cases.push_back({link, true, twice, 0ms});
      cases.push_back({link, true, twice, 5ms});
    }
  }
  for (const StrayCase& c : cases) {
    SCOPED_TRACE(strayName(c));
    const std::string trigger = c.load ? "SM?KRPREQ-1~" : "SM?GAN1~";
    const std::string stray_text =
        c.twice ? (c.load ? loadModule(trigger) : twoKeys(trigger)).bytes
                : StatusReply("00");
    StandIn sm(c.link, [&](const std::string& text) {
      Answer a = c.load ? loadModule(text) : twoKeys(text);
      if (text != trigger) return a;
      if (c.pause == 0ms) {
        // Both in one write: framed here, as the stand-in frames one reply.
        if (c.link != Link::Pty) {
          a.bytes = sts6::Frame(a.bytes) + sts6::Frame(stray_text);
          a.raw = true;
        } else {
          a.bytes += stray_text;
        }
      } else {
        a.again = stray_text;
        a.pause = c.pause;
      }
      return a;
    });
    Workdir wd(sm.Settings());
    wd.Write("keys.txt", kKeyFile);
    e2e::Run run = c.load ? RunTool(wd.path, "load", {"keys.txt"})
                          : RunTool(wd.path, "inventory");
    const std::string stray =
        c.link == Link::Pty ? stray_text : sts6::Frame(stray_text);
    ASSERT_LE(stray.size(), 64u);  // Shown whole.
    const std::string shown = kUnasked + base::Quote(stray) + " unasked";
    const std::string err = StripLogPrefix(run.err);
    EXPECT_EQ("", run.out);
    if (!c.load) {
      EXPECT_EQ(2, run.status);
      EXPECT_EQ("failed to query vending key's attributes: " + shown + "\n",
                err);
      EXPECT_EQ((std::vector<std::string>{"SM?GL", "SM?KQPA1~", "SM?GAN1~"}),
                sm.Texts());
      continue;
    }
    EXPECT_EQ(1, run.status);
    const std::vector<std::string> texts = sm.Texts();
    if (c.pause == 0ms) {
      EXPECT_EQ("error 0 key PK1: " + shown +
                    "; 0 keys loaded into slot PS1, slot not finished\n",
                err);
      EXPECT_EQ(std::vector<std::string>{"SM?KRPREQ-1~"}, texts);
    } else {
      EXPECT_NE(std::string::npos, err.find(kUnasked)) << err;
      EXPECT_NE(std::string::npos, err.find("slot PS1, slot not finished\n"))
          << err;
      EXPECT_LT(texts.size(), 3u);
    }
  }
}

// The last command answered twice in one write: no command follows to meet
// the stray reply, so the run looks once more before it ends and takes
// its last answer for nothing, never for success.
TEST(StrayReplyTest, AfterTheLastCommand) {
  const std::string kc = "SM?KCPMIIB~";
  const struct {
    const char* tool;
    std::vector<std::string> args;
    std::string trigger;  // The last command.
    int status;
    std::string prefix;  // The error before "after the last command: ".
  } cases[] = {
      {"inventory", {}, "SM?GAN2~", 2, ""},
      {"load", {"keys.txt"}, "SM?KFPS1~", 1, ""},
      {"allowance", {"credit.txt"}, "SM?CIHC1~", 1, ""},
      {"solicit", {"pk.txt"}, kc, 1, "error can't create the request: "},
  };
  for (Link link : {Link::Unix, Link::Pty}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", LinkName(link), c.tool));
      const std::string tool = c.tool;
      auto answer = [tool, kc](const std::string& text) -> Answer {
        if (tool == "inventory") return twoKeys(text);
        if (tool == "solicit" && text == kc) {
          return {ModuleReply(text, "00", {"PKMC", "PREQ"})};
        }
        return loadModule(text);
      };
      const std::string stray_text = answer(c.trigger).bytes;
      StandIn sm(link, [&](const std::string& text) {
        Answer a = answer(text);
        if (text != c.trigger) return a;
        if (link != Link::Pty) {
          a.bytes = sts6::Frame(a.bytes) + sts6::Frame(stray_text);
          a.raw = true;
        } else {
          a.bytes += stray_text;
        }
        return a;
      });
      Workdir wd(sm.Settings());
      wd.Write("keys.txt", kKeyFile);
      wd.Write("credit.txt",
               "--VENDCREDIT BEGINS--\nC1\n--VENDCREDIT ENDS--\n");
      wd.Write("pk.txt",
               "--STS:PUBLIC.KEY BEGINS--\nMIIB\n--STS:PUBLIC.KEY ENDS--\n");
      e2e::Run run = RunTool(wd.path, c.tool, c.args);
      const std::string stray =
          link == Link::Pty ? stray_text : sts6::Frame(stray_text);
      EXPECT_EQ(c.status, run.status);
      EXPECT_EQ("", run.out);
      EXPECT_EQ(c.prefix + "after the last command: " + kUnasked +
                    base::Quote(stray) + " unasked\n",
                StripLogPrefix(run.err));
      EXPECT_EQ(c.trigger, sm.Texts().empty() ? "" : sm.Texts().back());
    }
  }
}

// A module that answers the first run's request only after the tool has
// given up. On a serial line the reply would still be there for the next
// run, after that run had discarded stale input: the tool that timed out
// waits a little longer and discards it itself. On a socket the reply goes
// to the closed connection.
TEST(LateReplyTest, NeverAnswersTheNextRun) {
  for (Link link : {Link::Pty, Link::Unix}) {
    SCOPED_TRACE(LinkName(link));
    const std::string late = ModuleReply("SM?KC", "00", {"PKMC", "PREQ-A"});
    StandIn sm(link, [&](const std::string& text) -> Answer {
      if (text == "SM?KCPKEYA~") {
        std::this_thread::sleep_for(1500ms);
        return {late};
      }
      return {ModuleReply(text, "00", {"PKMC", "PREQ-B"})};
    });
    Workdir wd(sm.Settings("sts_timeout = 1"));
    wd.Write("a.txt", PublicKeyFile("KEYA"));
    wd.Write("b.txt", PublicKeyFile("KEYB"));

    e2e::Run first = RunTool(wd.path, "solicit", {"a.txt"});
    EXPECT_EQ(1, first.status);
    EXPECT_EQ("", first.out);
    const std::string err = StripLogPrefix(first.err);
    if (link == Link::Pty) {
      EXPECT_TRUE(
          err.starts_with("read errorreply timed out after 1s\n"
                          "discarded the late reply: " +
                          base::Quote(late) + "\n"))
          << err;
    } else {
      EXPECT_EQ("recv error reply timed out after 1s\n", err);
    }

    e2e::Run second = RunTool(wd.path, "solicit", {"b.txt"});
    EXPECT_EQ(0, second.status);
    EXPECT_EQ(RequestBlock("REQ-B"), second.out);
    EXPECT_EQ("", second.err);
    EXPECT_EQ((std::vector<std::string>{"SM?KCPKEYA~", "SM?KCPKEYB~"}),
              sm.Texts());
  }
}

struct SignalCase {
  Link link;
  int sig;
  const char* name;
};

// An interrupt while load waits for a reply: that reply is read, nothing
// more is sent, and the run ends with 128 + the signal and a message on
// the slot left unfinished. The next run starts clean and gets its own
// answers.
TEST(InterruptTest, LoadEndsBetweenExchanges) {
  const SignalCase cases[] = {{Link::Pty, SIGINT, "SIGINT"},
                              {Link::Pty, SIGTERM, "SIGTERM"},
                              {Link::Unix, SIGINT, "SIGINT"},
                              {Link::Unix, SIGTERM, "SIGTERM"}};
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", LinkName(c.link), c.name));
    std::atomic<bool> held{false};
    StandIn sm(c.link, [&](const std::string& text) {
      // The second key's reply is held back once, long enough for the
      // signal to come while the tool waits for it.
      if (text == "SM?KLPS1~PK2~" && !held.exchange(true)) {
        std::this_thread::sleep_for(500ms);
      }
      return loadModule(text);
    });
    Workdir wd(sm.Settings());
    wd.Write("keys.txt", kKeyFile);
    Child child(ToolSpawn(wd, "load", {"keys.txt"}));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(sm.WaitForCommands(3, 10s));
    std::optional<int> status = child.Signal(c.sig, Clock::now() + 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(128 + c.sig, *status);
    EXPECT_EQ("", child.Out());
    EXPECT_EQ(fmt::format("interrupted by {0}: waiting up to 10s for the "
                          "module's reply to SM?KLPS1~PK2~; interrupt again "
                          "to stop now\n"
                          "error 0 key PK3: interrupted by {0}; 2 keys loaded "
                          "into slot PS1, slot not finished\n",
                          c.name),
              StripLogPrefix(child.Err()));
    EXPECT_EQ(
        (std::vector<std::string>{kLoadTexts[0], kLoadTexts[1], kLoadTexts[2]}),
        sm.Texts());

    e2e::Run again = RunTool(wd.path, "load", {"keys.txt"});
    EXPECT_EQ(0, again.status);
    EXPECT_EQ("", again.err);
    std::vector<std::string> want(kLoadTexts.begin(), kLoadTexts.begin() + 3);
    want.insert(want.end(), kLoadTexts.begin(), kLoadTexts.end());
    EXPECT_EQ(want, sm.Texts());
  }
}

// inventory interrupted while it waits for its last reply: the keys are
// all read, but no listing is written, whole or in part.
TEST(InterruptTest, InventoryListsNothing) {
  for (Link link : {Link::Pty, Link::Unix}) {
    SCOPED_TRACE(LinkName(link));
    std::atomic<bool> held{false};
    StandIn sm(link, [&](const std::string& text) {
      if (text == "SM?GAN7~" && !held.exchange(true)) {
        std::this_thread::sleep_for(500ms);
      }
      return OneKey(text);
    });
    Workdir wd(sm.Settings());
    Child child(ToolSpawn(wd, "inventory", {}));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(sm.WaitForCommands(3, 10s));
    std::optional<int> status = child.Signal(SIGINT, Clock::now() + 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(128 + SIGINT, *status);
    EXPECT_EQ("", child.Out());
    EXPECT_EQ(
        "interrupted by SIGINT: waiting up to 10s for the module's reply to "
        "SM?GAN7~; interrupt again to stop now\n"
        "interrupted by SIGINT\n",
        StripLogPrefix(child.Err()));

    e2e::Run again = RunTool(wd.path, "inventory");
    EXPECT_EQ(0, again.status);
    EXPECT_EQ(kOneKeyListing, again.out);
    std::vector<std::string> want = kOneKeyTexts;
    want.insert(want.end(), kOneKeyTexts.begin(), kOneKeyTexts.end());
    EXPECT_EQ(want, sm.Texts());
  }
}

// A second signal does not wait for the reply in flight.
TEST(InterruptTest, SecondSignalEndsAtOnce) {
  StandIn sm(Link::Unix, [](const std::string& text) {
    if (text == "SM?KLPS1~PK1~") std::this_thread::sleep_for(3s);
    return loadModule(text);
  });
  Workdir wd(sm.Settings());
  wd.Write("keys.txt", kKeyFile);
  Child child(ToolSpawn(wd, "load", {"keys.txt"}));
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(sm.WaitForCommands(2, 10s));
  // The first is heeded only once the reply has come.
  EXPECT_FALSE(child.Signal(SIGTERM, Clock::now() + 200ms).has_value());
  // Had this one waited too, the run would end 128 + SIGTERM.
  std::optional<int> status = child.Signal(SIGINT, Clock::now() + 1s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(128 + SIGINT, *status);
  EXPECT_EQ("", child.Out());
  EXPECT_EQ(2u, sm.Texts().size());
}

// A pseudo-terminal nobody reads: a serial module that has stopped taking
// commands in. The tool opens its slave side as its device.
class DeafLine {
 public:
  DeafLine() { master_ = OpenPtyMaster(&device); }
  ~DeafLine() {
    if (master_ >= 0) ::close(master_);
  }
  DeafLine(const DeafLine&) = delete;
  DeafLine& operator=(const DeafLine&) = delete;

  std::string device;

 private:
  int master_ = -1;
};

// With sts_timeout set, a command the line does not take in fails like a
// reply that does not come, instead of holding the tool for ever.
TEST(WriteTimeoutTest, StoppedReader) {
  DeafLine line;
  ASSERT_FALSE(line.device.empty());
  Workdir wd("device = \"" + line.device + "\"\nsts_timeout = 0.5\n");
  // Far more than the line holds, in lines of a length the file may have.
  std::string credit = "--VENDCREDIT BEGINS--\n";
  for (int i = 0; i < 8; ++i) {
    credit += std::string(60000, 'C') + "\n";
  }
  wd.Write("credit.txt", credit + "--VENDCREDIT ENDS--\n");
  e2e::Run run = RunTool(wd.path, "allowance", {"credit.txt"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(
      "send cut short: the module may hold the start of this command, and "
      "refuse the next one\n"
      "error 0, failed to load in vending allowance: send: command timed out "
      "after 0.5s\n",
      StripLogPrefix(run.err));
}

}  // namespace
}  // namespace e2e
