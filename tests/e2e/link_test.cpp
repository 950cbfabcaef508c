// The module link as the operator meets it: `inventory` run against a
// stand-in on each kind of link, with the bytes on the wire, the debug
// lines, reply framing, device kinds, stty, the serial lock and settings
// failures checked from outside the process.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "base/quote.hpp"
#include "base/testing.hpp"
#include "crc16/crc16.hpp"
#include "harness.hpp"
#include "one_key.hpp"
#include "sts6/frame.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// `reply` as it travels on `link`: framed on a network, bare on a line.
std::string onWire(Link link, const std::string& reply) {
  return link == Link::Pty ? reply : sts6::Frame(reply);
}

// hex is written out here. The checksum and the network frame are the
// link's own (crc16::ChecksumSTS, sts6::Frame), which their unit tests
// hold to known answers: what these tests check is the tool's use of them
// on each link, not the framing itself.
std::string hex(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes)
    out += fmt::format("{:02X}", b);
  return out;
}

std::string withCrc(const std::string& text) {
  return text + fmt::format("{:04X}", crc16::ChecksumSTS(text));
}

class LinkTest : public ::testing::TestWithParam<Link> {};
class NetworkLinkTest : public ::testing::TestWithParam<Link> {};

std::string linkName(const ::testing::TestParamInfo<Link>& info) {
  return LinkName(info.param);
}

INSTANTIATE_TEST_SUITE_P(All, LinkTest,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         linkName);
INSTANTIATE_TEST_SUITE_P(Network, NetworkLinkTest,
                         ::testing::Values(Link::Unix, Link::Tcp), linkName);

// Sends SM?GL with the checksum 0000 (it is 6991) to a Unix stand-in.
void sendWrongChecksum() {
  StandIn sm(Link::Unix, [](const std::string&) { return Answer{}; });
  const int fd = support::ConnectUnix(sm.Device());
  ASSERT_GE(fd, 0);
  std::string frame = sts6::Frame("SM?GL0000\r");
  ASSERT_EQ(static_cast<ssize_t>(frame.size()),
            ::write(fd, frame.data(), frame.size()));
  EXPECT_TRUE(sm.WaitForCommands(1, 10s));
  ::close(fd);
  EXPECT_EQ(std::vector<std::string>{"SM?GL"}, sm.Texts());
}

// The stand-in itself: a command with a wrong checksum must not pass
// unnoticed, or every other test here could be fooled.
TEST(HarnessTest, FlagsWrongChecksum) {
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(sendWrongChecksum(),
                                         "checksum of command SM?GL");
}

std::atomic<int> silent_status{-1};

// Runs inventory with a short limit against a module that never answers.
void runAgainstSilentModule() {
  StandIn sm(Link::Unix, [](const std::string&) { return Answer{"", true}; });
  Workdir wd(sm.Settings());
  silent_status = RunTool(wd.path, "inventory", {}, 300ms).status;
}

TEST(HarnessTest, KillsProgramOverItsLimit) {
  EXPECT_NONFATAL_FAILURE(runAgainstSilentModule(),
                          "inventory still running after 300 ms; killed");
  EXPECT_EQ(128 + SIGKILL, silent_status.load());
}

TEST(HarnessTest, Replies) {
  // CRC-16/ARC of "ABCDE00" is D80A, of "ABCDE26" BA8B.
  EXPECT_EQ("ABCDE00~D80A\r", OkReply({}));
  EXPECT_EQ("ABCDE00PA1~PB2~4433\r", OkReply({"PA1", "PB2"}));
  EXPECT_EQ("ABCDE26~BA8B\r", StatusReply("26"));
}

TEST(HarnessTest, StripLogPrefix) {
  EXPECT_EQ("one\n\ntwo 2024/01/31 23:59:59 x\nplain\n3024/1/31 x",
            StripLogPrefix("2024/01/31 23:59:59 one\n"
                           "1999/12/01 00:00:00 \n"
                           "two 2024/01/31 23:59:59 x\n"
                           "plain\n"
                           "3024/1/31 x"));
}

TEST_P(LinkTest, ListsKeysWithExactCommandBytes) {
  StandIn sm(GetParam(), OneKey);
  Workdir wd(sm.Settings());
  ExpectOneKeyListing(wd, sm);
  std::vector<Received> got = sm.Commands();
  ASSERT_FALSE(got.empty());
  // SM?GL has the CRC 6991; a frame's length 0x10 counts the header too.
  std::string line = "SM?GL6991\r";
  std::string frame = std::string("\x00\x10\xED\xF1\x2B\x00\xFE\xED", 8) + line;
  EXPECT_EQ(hex(GetParam() == Link::Pty ? line : frame), hex(got[0].raw));
}

TEST_P(LinkTest, DebugLogsEveryLine) {
  StandIn sm(GetParam(), OneKey);
  Workdir wd(sm.Settings("sts_debug = true"));
  e2e::Run run = RunTool(wd.path, "inventory");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kOneKeyListing, run.out);

  std::string want;
  for (const std::string& text : kOneKeyTexts) {
    std::string reply = OneKey(text).bytes;
    if (GetParam() == Link::Pty) {
      want += "SEND " + withCrc(text) + "\n";
      want += "RECV " + reply + "\n";
    } else {
      std::string frame = sts6::Frame(withCrc(text) + "\r");
      std::string answer = sts6::Frame(reply);
      want += "SEND " + withCrc(text) + " " + hex(frame) + "\n";
      want += "RECV " + hex(answer.substr(0, 8)) + " " + hex(reply) + " " +
              reply + "\n";
    }
  }
  std::string err = StripLogPrefix(run.err);
  EXPECT_EQ(want, err);
  // The first debug line in full, as known bytes rather than computed ones:
  // SM?GL has the CRC 6991, and its frame is 18 bytes, length 0x10 first.
  std::string first = GetParam() == Link::Pty
                          ? "SEND SM?GL6991\n"
                          : "SEND SM?GL6991 "
                            "0010EDF12B00FEED534D3F474C363939310D\n";
  EXPECT_EQ(first, err.substr(0, first.size()));
}

// Bytes behind a reply, in the same write, answer no command: taken for
// the next reply, every later one would be one command out. The run stops
// before the next command.
TEST_P(LinkTest, ReplyFollowedByNextInOneWrite) {
  Link link = GetParam();
  const std::string next = onWire(link, OneKey("SM?KQPA1~").bytes);
  StandIn sm(link, [&](const std::string& text) {
    if (text == "SM?GL") {
      return Answer{onWire(link, OneKey("SM?GL").bytes) + next, true};
    }
    return OneKey(text);
  });
  Workdir wd(sm.Settings());
  e2e::Run run = RunTool(wd.path, "inventory");
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("", run.out);
  ASSERT_LE(next.size(), 64u);  // Shown whole.
  EXPECT_EQ("failed to query KEK slot: out of step with the module: it sent " +
                base::Quote(next) + " unasked\n",
            StripLogPrefix(run.err));
  EXPECT_EQ(std::vector<std::string>{"SM?GL"}, sm.Texts());
}

// Network replies the reader must take, as the first reply of a listing.
TEST_P(NetworkLinkTest, AcceptsOddButValidFrames) {
  const std::string gl = OneKey("SM?GL").bytes;
  ASSERT_LT(gl.size() + 6, 256u);
  const std::pair<const char*, std::string> cases[] = {
      {"zero byte before the frame", std::string(1, '\0') + sts6::Frame(gl)},
      {"foreign header", sts6::Frame(gl).substr(0, 2) + "ABCDEF" + gl},
  };
  for (const auto& [name, first] : cases) {
    SCOPED_TRACE(name);
    StandIn sm(GetParam(), [&first](const std::string& text) {
      return text == "SM?GL" ? Answer{first, true} : OneKey(text);
    });
    Workdir wd(sm.Settings());
    ExpectOneKeyListing(wd, sm);
  }
}

// A frame that cannot hold a reply, or that never ends, is a fatal stop; a
// frame of length 6 carries the empty reply, which the query refuses.
TEST_P(NetworkLinkTest, BrokenFrameIsFatal) {
  const std::string frame = sts6::Frame(OneKey("SM?GL").bytes);
  const std::string too_short = " is shorter than its header\n";
  struct Case {
    const char* name;
    std::string bytes;  // Sent raw.
    bool hangup;
    int status;
    std::string log;
  };
  const Case cases[] = {
      {"length 5", std::string("\x00\x05", 2) + "ABCDEF", false, 1,
       "recv error reply length 5" + too_short},
      {"length 0 after the zero byte",
       std::string("\x00\x00\x00", 3) + "ABCDEF", false, 1,
       "recv error reply length 0" + too_short},
      {"closed inside the header", frame.substr(0, 5), true, 1,
       "recv error EOF\n"},
      {"closed inside the payload", frame.substr(0, 12), true, 1,
       "recv error EOF\n"},
      {"closed before any byte", "", true, 1, "recv error EOF\n"},
      {"length 6, the empty reply", sts6::Frame(""), false, 2,
       "failed to query all KEK slots: recv\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn sm(GetParam(), [&c](const std::string&) {
      return Answer{c.bytes, true, c.hangup};
    });
    Workdir wd(sm.Settings());
    e2e::Run run = RunTool(wd.path, "inventory", {}, 10s);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(c.log, StripLogPrefix(run.err));
    EXPECT_EQ(std::vector<std::string>{"SM?GL"}, sm.Texts());
  }
}

// A device that is no serial device, socket or IPv4 address is refused
// before any command. An address with a port anywhere in the text means
// TCP, whole text and all; its host part is then no address, so nothing is
// dialled or looked up.
TEST(DeviceKindTest, RefusedBeforeAnyCommand) {
  Workdir wd("");
  std::string file = wd.Write("plain", "x");
  std::string fifo = wd.path + "/fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::string dir = wd.path + "/dir";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  const std::string kExpected = "expected serial device or unix domain socket ";
  // Each device text with its TOML spelling and the message. A NUL byte
  // must not cut the path short to a device node that does exist.
  const struct {
    std::string toml;
    std::string err;
  } cases[] = {
      {"localhost:5100", kExpected + "localhost:5100"},
      {file, kExpected + file},
      {dir, kExpected + dir},
      {fifo, kExpected + fifo},
      {wd.path + "/missing", kExpected + wd.path + "/missing"},
      {"/dev/null\\u0000x", kExpected + std::string("/dev/null\0x", 11)},
      {"/nonexistent/127.0.0.1:1",
       "can't connect server: dial tcp /nonexistent/127.0.0.1:1: host "
       "/nonexistent/127.0.0.1 is not an IPv4 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    WriteSettings(wd, "device = \"" + c.toml + "\"\n");
    e2e::Run run = RunTool(wd.path, "inventory");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(c.err + "\n", StripLogPrefix(run.err));
  }
}

TEST(DeviceKindTest, SymlinkActsAsItsTarget) {
  for (Link link : {Link::Unix, Link::Pty}) {
    SCOPED_TRACE(LinkName(link));
    StandIn sm(link, OneKey);
    Workdir wd("");
    std::string name = wd.path + "/module";
    ASSERT_EQ(0, ::symlink(sm.Device().c_str(), name.c_str()));
    WriteSettings(wd, "device = \"" + name + "\"\n");
    ExpectOneKeyListing(wd, sm);
  }
}

// The line is left cooked at 9600 baud: only a real stty run makes it raw
// at 115200.
TEST(SerialLineTest, SttyMakesLineRaw) {
  StandIn sm(Link::Pty, OneKey);
  int fd = ::open(sm.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(0, ::tcgetattr(fd, &t));
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  ASSERT_EQ(0, ::tcsetattr(fd, TCSANOW, &t));

  Workdir wd(sm.Settings());
  e2e::Run run = RunTool(wd.path, "inventory");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kOneKeyListing, run.out);

  ASSERT_EQ(0, ::tcgetattr(fd, &t));
  ::close(fd);
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(0u, t.c_iflag & (ICRNL | IXON));
  EXPECT_EQ(0u, t.c_oflag & (OPOST | ONLCR));
  EXPECT_EQ(static_cast<speed_t>(B115200), ::cfgetispeed(&t));
  EXPECT_EQ(static_cast<speed_t>(B115200), ::cfgetospeed(&t));
}

TEST(SerialLineTest, MissingSttyIsFatal) {
  if (!base::Emulator().empty()) {
    GTEST_SKIP() << "under " << base::Emulator() << ": "
                 << base::kExecFailureHidden;
  }
  StandIn sm(Link::Pty, OneKey);
  Workdir wd(sm.Settings());
  std::string empty = wd.path + "/bin";
  ASSERT_TRUE(std::filesystem::create_directory(empty));
  e2e::Run run = RunTool(wd.path, "inventory", {}, 20s, {{"PATH", empty}});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ("can't stty device exec stty: No such file or directory\n",
            StripLogPrefix(run.err));
  EXPECT_TRUE(sm.Texts().empty());
}

// Two listings on one line: the second waits at the lock, so none of its
// commands can arrive while the first is still talking. The stand-in holds
// its first reply back to give a second tool without a lock every chance
// to break in.
TEST(SerialLineTest, LockSerialisesTools) {
  auto replies = std::make_shared<std::atomic<int>>(0);
  StandIn sm(Link::Pty, [replies](const std::string& text) {
    if ((*replies)++ == 0) std::this_thread::sleep_for(400ms);
    return OneKey(text);
  });
  Workdir wd(sm.Settings());
  auto first = std::async(std::launch::async,
                          [&] { return RunTool(wd.path, "inventory"); });
  bool started = sm.WaitForCommands(1, 20s);
  auto second = std::async(std::launch::async,
                           [&] { return RunTool(wd.path, "inventory"); });
  e2e::Run one = first.get();
  e2e::Run two = second.get();
  ASSERT_TRUE(started);
  EXPECT_EQ(0, one.status);
  EXPECT_EQ(kOneKeyListing, one.out);
  EXPECT_EQ(0, two.status);
  EXPECT_EQ(kOneKeyListing, two.out);
  std::vector<std::string> want = kOneKeyTexts;
  want.insert(want.end(), kOneKeyTexts.begin(), kOneKeyTexts.end());
  EXPECT_EQ(want, sm.Texts());
}

TEST(SettingsFailureTest, MissingFileStopsFirst) {
  Workdir wd("");
  std::filesystem::remove_all(wd.path + "/etc");
  e2e::Run run = RunTool(wd.path, "inventory");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  std::string abs = std::filesystem::canonical(wd.path).string();
  EXPECT_EQ(
      "failed to read in the config file: Config File \"tally\" Not "
      "Found in \"[" +
          abs + "/etc]\"\n",
      StripLogPrefix(run.err));
}

TEST(SettingsFailureTest, MalformedFileStopsBeforeConnecting) {
  StandIn sm(Link::Unix, OneKey);
  Workdir wd(sm.Settings("sts_debug = = true"));
  e2e::Run run = RunTool(wd.path, "inventory");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(
      "failed to read in the config file: While parsing config: (2, 13): "
      "Error while parsing value: could not determine value type\n",
      StripLogPrefix(run.err));
  EXPECT_EQ(0u, sm.Clients());
}

}  // namespace
}  // namespace e2e
