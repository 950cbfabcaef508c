// A module that answers one command twice, the second time D ms after the
// first, and takes P ms over every command: the repeat comes after the
// tool has looked for stray bytes, so it passes for the next command's
// reply, and the module is left owing one. Whatever P and D are, on every
// link, no run ends with status 0 and another command's result: the run
// waits a grace after its last reply and meets what the module still owes.
// TCP keeps Nagle's algorithm on in the stand-in, so that the repeat may
// wait for the tool's next command to carry its acknowledgement.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "armor_files.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct Timing {
  std::chrono::milliseconds p;  // The module's time per command.
  std::chrono::milliseconds d;  // The repeat's delay after the reply.
};

constexpr Timing kTimings[] = {{20ms, 5ms}, {10ms, 40ms}};

std::string rowName(Link link, const Timing& t, const char* what) {
  return fmt::format("{} P={}ms D={}ms {}", LinkName(link), t.p.count(),
                     t.d.count(), what);
}

// `answer` after P, and the reply to `trigger` again D after it.
Script slowRepeating(const Timing& t, std::string trigger,
                     std::function<Answer(const std::string&)> answer) {
  return [t, trigger, answer](const std::string& text) {
    std::this_thread::sleep_for(t.p);
    Answer a = answer(text);
    if (text == trigger) {
      a.again = a.bytes;
      a.pause = t.d;
    }
    return a;
  };
}

Answer twoKeys(const std::string& text) {
  if (text == "SM?GL") return {ModuleReply(text, "00", {"PA1"})};
  if (text == "SM?KQPA1~") {
    return {ModuleReply(
        text, "00", {"PACTIVE", "PKMC", "N0", "N0", "N0", "N0", "N1", "N2"})};
  }
  if (text == "SM?GAN1~") return {ModuleReply(text, "00", {"PSGC11;X;Y"})};
  return {ModuleReply(text, "00", {"PSGC22;X;Y"})};
}

TEST(RepeatedReplyTest, Inventory) {
  for (Link link : {Link::Pty, Link::Unix, Link::Tcp}) {
    for (const Timing& t : kTimings) {
      SCOPED_TRACE(rowName(link, t, "inventory"));
      StandIn sm(link, slowRepeating(t, "SM?GAN1~", twoKeys));
      Workdir wd(sm.Settings());
      e2e::Run run = RunTool(wd.path, "inventory");
      EXPECT_EQ(2, run.status);
      EXPECT_EQ("", run.out);
      EXPECT_NE(std::string::npos,
                run.err.find("out of step with the module: it sent "))
          << run.err;
    }
  }
}

// The finish is refused; the repeat of the last key's reply must not pass
// for its answer.
TEST(RepeatedReplyTest, LoadWithARefusedFinish) {
  for (Link link : {Link::Pty, Link::Unix, Link::Tcp}) {
    for (const Timing& t : kTimings) {
      SCOPED_TRACE(rowName(link, t, "load"));
      StandIn sm(link, slowRepeating(t, "SM?KLPS1~PK2~", [](const auto& text) {
                   if (text.starts_with("SM?KR")) {
                     return Answer{ModuleReply(text, "00", {"PS1", "PKMC1"})};
                   }
                   if (text.starts_with("SM?KF")) {
                     return Answer{ModuleReply(text, "40")};
                   }
                   return Answer{ModuleReply(text, "00")};
                 }));
      Workdir wd(sm.Settings());
      wd.Write("keys.txt", "REQ-1\nK1\nK2\n");
      e2e::Run run = RunTool(wd.path, "load", {"keys.txt"});
      EXPECT_EQ(1, run.status) << run.err;
      EXPECT_EQ("", run.out);
    }
  }
}

// The first run's answer comes twice; the second run prints its own
// request or nothing, never the first one's.
TEST(RepeatedReplyTest, SolicitTwice) {
  for (Link link : {Link::Pty, Link::Unix, Link::Tcp}) {
    for (const Timing& t : kTimings) {
      SCOPED_TRACE(rowName(link, t, "solicit twice"));
      StandIn sm(link, slowRepeating(t, "SM?KCPKEYA~", [](const auto& text) {
                   const std::string req =
                       text == "SM?KCPKEYA~" ? "PREQ-A" : "PREQ-B";
                   return Answer{ModuleReply(text, "00", {"PKMC", req})};
                 }));
      Workdir wd(sm.Settings());
      wd.Write("a.txt", PublicKeyFile("KEYA"));
      wd.Write("b.txt", PublicKeyFile("KEYB"));
      e2e::Run first = RunTool(wd.path, "solicit", {"a.txt"});
      e2e::Run second = RunTool(wd.path, "solicit", {"b.txt"});
      if (t.p > t.d) {
        EXPECT_EQ(1, first.status) << first.err;
      }
      EXPECT_EQ(first.status == 0 ? RequestBlock("REQ-A") : "", first.out);
      EXPECT_EQ(second.status == 0 ? RequestBlock("REQ-B") : "", second.out)
          << second.err;
      EXPECT_TRUE(second.status == 0 || second.status == 1);
    }
  }
}

// The first credit is taken, twice over; the second is refused, and its
// run must say so.
TEST(RepeatedReplyTest, AllowanceTwice) {
  for (Link link : {Link::Pty, Link::Unix, Link::Tcp}) {
    for (const Timing& t : kTimings) {
      SCOPED_TRACE(rowName(link, t, "allowance twice"));
      StandIn sm(
          link, slowRepeating(t, "SM?CIHC1~", [](const auto& text) {
            return Answer{ModuleReply(text, text == "SM?CIHC1~" ? "00" : "40")};
          }));
      Workdir wd(sm.Settings());
      wd.Write("c1.txt", "C1\n");
      wd.Write("c2.txt", "C2\n");
      e2e::Run first = RunTool(wd.path, "allowance", {"c1.txt"});
      e2e::Run second = RunTool(wd.path, "allowance", {"c2.txt"});
      if (t.p > t.d) {
        EXPECT_EQ(1, first.status) << first.err;
      }
      EXPECT_EQ(1, second.status) << second.err;
    }
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A reply 2.3 sts_timeouts late, past the drain of the run that timed out:
// the next run, on the same line, must not take it for the answer to its
// own credit, which the module refuses.
TEST(RepeatedReplyTest, LaterThanTheDrain) {
  StandIn sm(Link::Pty, [](const std::string& text) {
    if (text == "SM?CIHC1~") {
      std::this_thread::sleep_for(2300ms);
      return Answer{ModuleReply(text, "00")};
    }
    return Answer{ModuleReply(text, "40")};
  });
  Workdir wd(sm.Settings("sts_timeout = 1"));
  wd.Write("c1.txt", "C1\n");
  wd.Write("c2.txt", "C2\n");
  e2e::Run first = RunTool(wd.path, "allowance", {"c1.txt"});
  e2e::Run second = RunTool(wd.path, "allowance", {"c2.txt"});
  EXPECT_EQ(1, first.status) << first.err;
  EXPECT_EQ(1, second.status) << second.err;
}

}  // namespace
}  // namespace e2e
