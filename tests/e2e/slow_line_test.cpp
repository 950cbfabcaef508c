// A healthy serial line at 115,200 baud carries long commands and long
// replies whatever sts_timeout is: the bound is on the line's standing
// still, and on the whole taking more than twice its wire time, never on
// the clock alone. The stand-in here reads and writes a pseudo-terminal
// at 11,520 bytes a second, as a UART at that speed does.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "armor_files.hpp"
#include "harness.hpp"
#include "sts6/frame.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 1,152 bytes every 100 ms.
constexpr std::size_t kChunk = 1152;
constexpr auto kTick = 100ms;

// A module on a pseudo-terminal that takes one command in at line speed
// and sends `reply(command)` back at line speed.
class SlowLine {
 public:
  explicit SlowLine(std::function<std::string(const std::string&)> reply)
      : reply_(std::move(reply)) {
    master_ = OpenPtyMaster(&device);
    if (master_ < 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowLine() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
  }
  SlowLine(const SlowLine&) = delete;
  SlowLine& operator=(const SlowLine&) = delete;

  std::string device;
  std::atomic<std::size_t> received{0};  // Command bytes taken in.

 private:
  void serve() {
    std::string cmd;
    char buf[kChunk];
    while (!stop_ && cmd.find('\r') == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(kTick);
        continue;
      }
      cmd.append(buf, static_cast<std::size_t>(n));
      received += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(kTick);
    }
    if (stop_) return;
    // The command text without its checksum digits and carriage return.
    const std::string reply = reply_(cmd.substr(0, cmd.find('\r') - 4));
    for (std::size_t at = 0; at < reply.size() && !stop_; at += kChunk) {
      const std::string part = reply.substr(at, kChunk);
      if (::write(master_, part.data(), part.size()) !=
          static_cast<ssize_t>(part.size())) {
        ADD_FAILURE() << "pty write";
        return;
      }
      std::this_thread::sleep_for(kTick);
    }
  }

  std::function<std::string(const std::string&)> reply_;
  int master_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// allowance's 200 KiB credit (17.8 s of wire time) and solicit's longest
// key with a 60,000-character request in reply (5.7 s out, 5.2 s back), at
// sts_timeout = 5, side by side.
TEST(SlowLineTest, LongCommandsAndRepliesPass) {
  std::string credit_text;
  std::string credit_file = "--VENDCREDIT BEGINS--\n";
  for (int i = 0; i < 4; ++i) {
    const std::string line(51200, static_cast<char>('A' + i));
    credit_text += line;
    credit_file += line + "\n";
  }
  credit_file += "--VENDCREDIT ENDS--\n";
  const std::string key(65534 - 1, 'K');
  const std::string request(60000, 'R');

  SlowLine credit_line([&](const std::string& cmd) {
    EXPECT_EQ("SM?CIH" + credit_text + "~", cmd);
    return ModuleReply(cmd, "00");
  });
  SlowLine key_line([&](const std::string& cmd) {
    EXPECT_EQ("SM?KCP" + key + "~", cmd);
    return ModuleReply(cmd, "00", {"PKMC", "P" + request});
  });
  ASSERT_FALSE(credit_line.device.empty() || key_line.device.empty());
  Workdir credit_wd("device = \"" + credit_line.device +
                    "\"\nsts_timeout = 5\n");
  Workdir key_wd("device = \"" + key_line.device + "\"\nsts_timeout = 5\n");
  credit_wd.Write("c.txt", credit_file);
  key_wd.Write("pk.txt", PublicKeyFile(key));

  Child allowance(ToolSpawn(credit_wd, "allowance", {"c.txt"}));
  Child solicit(ToolSpawn(key_wd, "solicit", {"pk.txt"}));
  const auto until = Clock::now() + 60s;
  std::optional<int> solicit_status = solicit.Finish(until);
  std::optional<int> allowance_status = allowance.Finish(until);
  ASSERT_TRUE(allowance_status && solicit_status);
  EXPECT_EQ(0, *allowance_status);
  EXPECT_EQ("", allowance.Err().substr(0, 400));
  EXPECT_EQ(0, *solicit_status);
  EXPECT_EQ("", solicit.Err().substr(0, 400));
  EXPECT_TRUE(solicit.Out().starts_with("--STS:VKLOAD.REQ.1 BEGINS--\r\n" +
                                        std::string(64, 'R') + "\r\n"));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A line that takes nothing in: solicit's send fails after sts_timeout,
// and says so before its entry.
TEST(SlowLineTest, SolicitTellsASendTimeOut) {
  std::string device;
  const int master = OpenPtyMaster(&device);
  ASSERT_GE(master, 0);
  Workdir wd("device = \"" + device + "\"\nsts_timeout = 0.5\n");
  const std::string key(60000, 'K');
  wd.Write("pk.txt", PublicKeyFile(key));
  e2e::Run run = RunTool(wd.path, "solicit", {"pk.txt"});
  ::close(master);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(
      "send cut short: the module may hold the start of this command, "
      "and refuse the next one\n"
      "send: command timed out after 0.5s\n"
      "error can't create the request: 0\nSM?KCP" +
          key + "~\n",
      StripLogPrefix(run.err));
}

}  // namespace
}  // namespace e2e
