#include "sts6/connect.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing.hpp"
#include "sts6/frame.hpp"
#include "sts6/link_internal.hpp"
#include "sts6/link_testing.hpp"
#include "tests/support/net.hpp"

namespace sts6 {
namespace {

namespace fs = std::filesystem;
using testing::LinkTest;
using testing::LogLineRegex;
using testing::PeerPending;
using testing::PeerRead;
using testing::PeerWrite;
using testing::StderrCapture;

using testing::Bytes;
using testing::kHead;

// SM?GL in a network frame: its length, the header, the text, its CRC and
// a carriage return.
const std::string kGlFrame = Bytes({0x00, 0x10}) + kHead + "SM?GL6991\r";

TEST(IsTCPAddress, UnanchoredSearch) {
  const std::pair<const char*, bool> cases[] = {
      {"192.0.2.7:5100", true},
      {"127.0.0.1:1", true},
      {"/tmp/192.0.2.7:5100", true},
      {"x1.2.3.4:5y", true},
      {"1234.5.6.7:8", true},  // Matches from the second digit.
      {"999.999.999.999:99999999", true},
      {"localhost:5100", false},
      {"192.0.2.7", false},
      {"192.0.2.7:", false},
      {"192.0.2:5100", false},
      {"1.2.3.4.5", false},
      {"1..2.3.4:5", false},
      {"1.2.3.4 :5", false},
      {"/dev/ttyACM0", false},
      {"", false},
      {"\xD9\xA1.2.3.4:5", false},  // Arabic-Indic one is no ASCII digit.
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(want, isTCPAddress(text)) << text;
  }
}

// Connect, Close and the serial set-up change the process-wide link; each
// test starts and ends with it forgotten and its descriptors closed.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override { link = Link{}; }
  void TearDown() override {
    Close();
    link = Link{};
    if (!saved_path_.empty()) ::setenv("PATH", saved_path_.c_str(), 1);
  }
  // Puts a shell script named stty first on the command search path.
  void FakeStty(const std::string& body) {
    const std::string script = dir.path + "/bin/stty";
    fs::create_directories(dir.path + "/bin");
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    saved_path_ = ::getenv("PATH");
    ::setenv("PATH", (dir.path + "/bin:" + saved_path_).c_str(), 1);
  }

  base::TempDir dir;

 private:
  std::string saved_path_;
};

TEST_F(ConnectTest, NeitherDeviceNorSocketStops) {
  const std::string file = dir.path + "/file";
  std::ofstream(file) << "x";
  const std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string alias = dir.path + "/link";
  fs::create_symlink(file, alias);
  for (const std::string& path :
       {file, dir.path, fifo, alias, dir.path + "/missing",
        std::string("localhost:5100"), std::string("192.0.2.7")}) {
    EXPECT_EXIT(
        Connect(path), ::testing::ExitedWithCode(1),
        LogLineRegex("expected serial device or unix domain socket " + path))
        << path;
  }
}

TEST_F(ConnectTest, UnixSocketThroughSymlink) {
  const std::string sock = dir.path + "/module.sock";
  const int listener = support::ListenUnix(sock);
  const std::string alias = dir.path + "/link";
  fs::create_symlink(sock, alias);
  Connect(alias);
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(Mode::kNetwork, link.mode);
  EXPECT_EQ(-1, link.device);
  ASSERT_GE(link.server, 0);
  testing::BoundReads(link.server);

  PeerWrite(peer, Frame("SM!GL00~ABCD\r"));
  Send("SM?GL");
  EXPECT_EQ("SM!GL00~ABCD\r", Recv());
  EXPECT_EQ(kGlFrame, PeerRead(peer, 18));
  const int server = link.server;
  Close();
  EXPECT_EQ("", PeerRead(peer, 1));  // End of input: the link is closed.
  // The values stay; only the mode says the link is closed.
  EXPECT_EQ(Mode::kClosed, link.mode);
  EXPECT_EQ(server, link.server);
  EXPECT_EQ(server, link.writer.fd);
  ::close(peer);
  ::close(listener);
}

TEST_F(ConnectTest, TCPAddress) {
  int port = 0;
  const int listener = support::ListenLoopback(&port);
  Connect("127.0.0.1:" + std::to_string(port));
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(Mode::kNetwork, link.mode);
  EXPECT_EQ(-1, link.device);
  EXPECT_EQ(FD_CLOEXEC, ::fcntl(link.server, F_GETFD) & FD_CLOEXEC);
  Send("");
  EXPECT_EQ(Bytes({0x00, 0x0B}) + kHead + "0000\r", PeerRead(peer, 13));
  Close();
  EXPECT_EQ("", PeerRead(peer, 1));
  ::close(peer);
  ::close(listener);
}

TEST_F(ConnectTest, ConnectFailuresStop) {
  int port = 0;
  ::close(support::ListenLoopback(&port));  // Nothing listens there any more.
  const std::string refused = "127.0.0.1:" + std::to_string(port);
  EXPECT_EXIT(Connect(refused), ::testing::ExitedWithCode(1),
              LogLineRegex("can't connect server: dial tcp " + refused +
                           ": Connection refused"));
  // A path holding an address is dialled whole, and its host part is no
  // address.
  EXPECT_EXIT(Connect("/tmp/127.0.0.1:5100"), ::testing::ExitedWithCode(1),
              LogLineRegex("can't connect server: dial tcp "
                           "/tmp/127.0.0.1:5100: host /tmp/127.0.0.1 is not "
                           "an IPv4 address"));
  // A socket nobody listens on any more.
  const std::string sock = dir.path + "/gone.sock";
  ::close(support::ListenUnix(sock));
  EXPECT_EXIT(Connect(sock), ::testing::ExitedWithCode(1),
              LogLineRegex("can't connect server: dial unix " + sock +
                           ": Connection refused"));
}

// Each of these would reach the listener if read loosely (a port past
// 65535 wrapped, a leading zero taken as octal, the text cut at a NUL byte);
// each must be refused instead, before any connection.
TEST_F(ConnectTest, TCPAddressReadStrictly) {
  int port = 0;
  const int listener = support::ListenLoopback(&port);
  const std::string p = std::to_string(port);
  const std::string wrapped = std::to_string(port + 65536);
  const std::string nul(1, '\0');
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:" + wrapped,
       "port " + wrapped + " is not a number from 0 to 65535"},
      {"127.0.0.1:65536", "port 65536 is not a number from 0 to 65535"},
      {"127.0.0.1:0" + wrapped,
       "port 0" + wrapped + " is not a number from 0 to 65535"},
      {"127.0.0.1:" + p + "x",
       "port " + p + "x is not a number from 0 to 65535"},
      {"127.0.0.1:", "port  is not a number from 0 to 65535"},
      {"127.000.0.1:" + p, "host 127.000.0.1 is not an IPv4 address"},
      {"0127.0.0.1:" + p, "host 0127.0.0.1 is not an IPv4 address"},
      {"127.1:" + p, "host 127.1 is not an IPv4 address"},
      {"localhost:" + p, "host localhost is not an IPv4 address"},
      {"127.0.0.1" + nul + "/1.2.3.4:" + p,
       "host 127.0.0.1" + nul + "/1.2.3.4 is not an IPv4 address"},
  };
  for (const auto& [addr, why] : cases) {
    base::Result<int> fd = openStream("tcp", addr);
    ASSERT_FALSE(fd.has_value()) << addr;
    EXPECT_EQ("dial tcp " + addr + ": " + why, fd.error().Text());
  }
  // No connection reached the listener.
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(0, ::poll(&waiting, 1, 0));
  // Leading zeros leave the port decimal.
  base::Result<int> fd = openStream("tcp", "127.0.0.1:000" + p);
  ASSERT_TRUE(fd.has_value()) << fd.error().Text();
  ::close(*fd);
  ::close(listener);
}

TEST_F(ConnectTest, ConnectTimesOut) {
  const std::string sock = dir.path + "/full.sock";
  const support::FullListener unix_listener(sock);
  const support::FullListener tcp_listener("");
  const std::string tcp = tcp_listener.Device();
  const std::pair<std::string, std::string> cases[] = {{"unix", sock},
                                                       {"tcp", tcp}};
  for (const auto& [kind, addr] : cases) {
    base::Result<int> fd = openStream(kind, addr, deadlineIn(0.05));
    ASSERT_FALSE(fd.has_value()) << kind;
    EXPECT_EQ("dial " + kind + " " + addr + ": timed out after 0.05s",
              fd.error().Text());
  }
}

// Without a bound the socket keeps none, so sending is never cut short.
TEST_F(ConnectTest, ConnectedSocketKeepsNoSendTimeout) {
  int port = 0;
  const int listener = support::ListenLoopback(&port);
  base::Result<int> fd =
      openStream("tcp", "127.0.0.1:" + std::to_string(port), deadlineIn(5));
  ASSERT_TRUE(fd.has_value()) << fd.error().Text();
  if (!base::Emulator().empty() && sizeof(time_t) > sizeof(long)) {
    ::close(*fd);
    ::close(listener);
    GTEST_SKIP() << "under " << base::Emulator()
                 << ": with a 64-bit time_t on a 32-bit processor glibc asks "
                    "for the 64-bit form of SO_SNDTIMEO, which the emulator "
                    "answers without filling in the value";
  }
  timeval tv{1, 1};
  socklen_t len = sizeof tv;
  ASSERT_EQ(0, ::getsockopt(*fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &len));
  EXPECT_EQ(0, tv.tv_sec);
  EXPECT_EQ(0, tv.tv_usec);
  ::close(*fd);
  ::close(listener);
}

TEST_F(ConnectTest, UnixPathTooLong) {
  const std::string path = "/tmp/" + std::string(103, 'x');  // 108 bytes.
  base::Result<int> fd = openStream("unix", path);
  ASSERT_FALSE(fd.has_value());
  EXPECT_EQ(
      "dial unix " + path + ": socket path too long (108 bytes, at most 107)",
      fd.error().Text());
  EXPECT_EXIT(dial("unix", path), ::testing::ExitedWithCode(1),
              LogLineRegex("can't connect server: " + fd.error().Text()));
}

// A pseudo-terminal: the master stands for the module, the slave for the
// device node.
struct Pty {
  Pty() { master = support::OpenPtyMaster(&slave); }
  ~Pty() { ::close(master); }
  int master = -1;
  std::string slave;
};

// Whether `fd` has input (or an error) within five seconds.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1;
}

// Whether another open description of `path` can take the lock now.
bool lockFree(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST_F(ConnectTest, SerialDeviceWithRealStty) {
  Pty pty;
  ASSERT_TRUE(lockFree(pty.slave));
  Connect(pty.slave);
  EXPECT_EQ(Mode::kSerial, link.mode);
  EXPECT_GE(link.device, 0);
  EXPECT_EQ(-1, link.server);
  EXPECT_EQ(FD_CLOEXEC, ::fcntl(link.device, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(lockFree(pty.slave));

  termios t{};
  ASSERT_EQ(0, ::tcgetattr(link.device, &t));
  EXPECT_EQ(B115200, ::cfgetospeed(&t));
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(0u, t.c_oflag & (OPOST | OCRNL | ONLCR | ONOCR | ONLRET));
  EXPECT_EQ(0u, t.c_iflag & ICRNL);

  // Carriage returns pass both ways unchanged.
  Send("SM?GL");
  EXPECT_EQ("SM?GL6991\r", PeerRead(pty.master, 10));
  PeerWrite(pty.master, "SM!GL00~ABCD\rSM!");
  ASSERT_TRUE(readable(link.device));
  EXPECT_EQ("SM!GL00~ABCD\r", Recv());
  Close();
  EXPECT_TRUE(lockFree(pty.slave));
}

// A reply left in the line for an earlier tool is never read as the
// answer to this one's first command.
TEST_F(ConnectTest, SerialDiscardsStaleInput) {
  Pty pty;
  const int keep = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(keep, 0);
  termios t{};
  ASSERT_EQ(0, ::tcgetattr(keep, &t));
  ::cfmakeraw(&t);
  ASSERT_EQ(0, ::tcsetattr(keep, TCSANOW, &t));
  PeerWrite(pty.master, "SM!GL00PSTALE~ABCD\r");
  // The bytes reach the slave's queue a moment after the write.
  int waiting = 0;
  for (int i = 0; i < 500 && waiting < 19; ++i) {
    ASSERT_TRUE(readable(keep));
    ASSERT_EQ(0, ::ioctl(keep, FIONREAD, &waiting));
    if (waiting < 19) ::usleep(10000);
  }
  ASSERT_EQ(19, waiting);
  Connect(pty.slave);
  Send("SM?GL");
  EXPECT_EQ("SM?GL6991\r", PeerRead(pty.master, 10));
  PeerWrite(pty.master, "SM!GL00PA1~ABCD\r");
  EXPECT_EQ("SM!GL00PA1~ABCD\r", Recv());
  ::close(keep);
}

TEST_F(ConnectTest, DiscardFailureStops) {
  FakeStty("exit 0");  // /dev/null is no terminal; a real stty refuses it.
  EXPECT_EXIT(serial("/dev/null"), ::testing::ExitedWithCode(1),
              LogLineRegex("con't open device tcflush /dev/null: Inappropriate "
                           "ioctl for device\n"));
}

// The lock wait ends at sts_timeout while another process holds the lock.
TEST_F(ConnectTest, LockWaitTimesOut) {
  Pty pty;
  const int holder = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX));
  env::Config.STSTimeout = 0.05;
  EXPECT_EXIT(Connect(pty.slave), ::testing::ExitedWithCode(1),
              LogLineRegex("con't lock device flock " + pty.slave +
                           ": timed out after 0.05s\n"));
  env::Config = env::Settings{};
  ::close(holder);
}

TEST_F(ConnectTest, SttyGetsElevenWordsAndNullStreams) {
  Pty pty;
  const std::string out = dir.path + "/stty.out";
  // The shell's own descriptors are read before any redirection.
  FakeStty(
      "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
      "printf '%s\\n' \"$@\" \"$fds\" > " +
      out);
  serial(pty.slave);
  std::ifstream in(out);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ("-F\n" + pty.slave +
                "\n115200\nraw\n-echo\n-opost\n-isig\n-ocrnl\n-onlcr\n"
                "-onocr\n-onlret\n/dev/null\n/dev/null\n/dev/null\n",
            got);
  EXPECT_EQ(Mode::kSerial, link.mode);
  EXPECT_GE(link.device, 0);
}

TEST_F(ConnectTest, SttyFailuresStopBeforeOpening) {
  Pty pty;
  FakeStty("exit 3");
  EXPECT_EXIT(Connect(pty.slave), ::testing::ExitedWithCode(1),
              LogLineRegex("can't stty device exit status 3\n"));
  FakeStty("kill -9 $$");
  EXPECT_EXIT(Connect(pty.slave), ::testing::ExitedWithCode(1),
              LogLineRegex("can't stty device signal: Killed\n"));
  if (!base::Emulator().empty()) {
    GTEST_SKIP() << "no stty at all, under " << base::Emulator() << ": "
                 << base::kExecFailureHidden;
  }
  ::setenv("PATH", dir.path.c_str(), 1);  // No stty at all.
  EXPECT_EXIT(
      Connect(pty.slave), ::testing::ExitedWithCode(1),
      LogLineRegex("can't stty device exec stty: No such file or directory\n"));
}

TEST_F(ConnectTest, DeviceNodesTakeSerialPath) {
  // A failing stty shows the serial path was taken, before any open.
  Pty pty;
  const std::string alias = dir.path + "/tty";
  fs::create_symlink(pty.slave, alias);
  FakeStty("exit 3");
  for (const std::string& node : {pty.slave, alias}) {
    EXPECT_EXIT(Connect(node), ::testing::ExitedWithCode(1),
                LogLineRegex("can't stty device exit status 3\n"))
        << node;
  }
}

TEST_F(ConnectTest, BlockDeviceTakesSerialPath) {
  const std::string block = dir.path + "/blk";
  if (::mknod(block.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0) {
    GTEST_SKIP() << "cannot make a block device node: " << std::strerror(errno);
  }
  FakeStty("exit 3");
  EXPECT_EXIT(Connect(block), ::testing::ExitedWithCode(1),
              LogLineRegex("can't stty device exit status 3\n"));
}

TEST_F(ConnectTest, OpenFailureStops) {
  FakeStty("exit 0");
  const std::string missing = dir.path + "/ttyNONE";
  EXPECT_EXIT(serial(missing), ::testing::ExitedWithCode(1),
              LogLineRegex("con't open device open " + missing +
                           ": No such file or directory\n"));
}

TEST_F(ConnectTest, CloseWithNothingOpenDoesNothing) {
  StderrCapture capture;
  Close();
  Close();
  EXPECT_EQ("", capture.Take());
  EXPECT_EQ(Mode::kClosed, link.mode);
  EXPECT_EQ(-1, link.device);
  EXPECT_EQ(-1, link.server);
}

TEST_F(ConnectTest, FailedUnlockStops) {
  const int closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(closed);
  link = openLink(Mode::kSerial, closed);
  EXPECT_EXIT(Close(), ::testing::ExitedWithCode(1),
              LogLineRegex("unlock err: Bad file descriptor\n"));
  link = Link{};
}

class SerialLinkTest : public LinkTest {};

TEST_F(SerialLinkTest, ReplyUpToCarriageReturn) {
  UseSerial();
  const std::string big(5000, 'B');  // Longer than the reader's buffer.
  PeerWrite(peer, "ABCDE00~1234\rABCDE26~99\r" + big + "\r");
  EXPECT_EQ("ABCDE00~1234\r", devRecv());
  EXPECT_EQ("ABCDE26~99\r", devRecv());
  EXPECT_EQ(big + "\r", devRecv());
  EXPECT_EQ("", PeerPending(peer));
}

TEST_F(SerialLinkTest, EndOfInputIsLoggedNotFatal) {
  UseSerial();
  PeerWrite(peer, "AB\rCD");
  PeerHangUp();
  StderrCapture capture;
  EXPECT_EQ("AB\r", devRecv());
  EXPECT_EQ("CD", devRecv());
  EXPECT_EQ("", devRecv());
  EXPECT_EQ("read errorEOF\nread errorEOF\n", capture.Take());
}

// A line is cut off once it passes the limit without a carriage return,
// across buffer refills as within one buffer; a line of exactly the limit
// is whole even when its carriage return comes in a read of its own.
TEST_F(SerialLinkTest, LineLengthBound) {
  const std::string over =
      "reply longer than 5000 bytes without a carriage return";
  struct Case {
    std::string wire;
    std::string later;  // Sent once the tool has read all of `wire`.
    std::string want;
    std::string err;  // Empty when the line is read whole.
  };
  const Case cases[] = {
      {std::string(5000, 'B') + "\rX", "", std::string(5000, 'B') + "\r", ""},
      {std::string(5000, 'B'), "\r", std::string(5000, 'B') + "\r", ""},
      {std::string(5001, 'B') + "\r", "", std::string(5001, 'B'), over},
      {std::string(6000, 'B'), "", std::string(5001, 'B'), over},
  };
  for (const Case& c : cases) {
    NewPair();
    UseSerial();
    PeerWrite(peer, c.wire);
    std::thread module([this, &c] {
      if (c.later.empty()) return;
      int waiting = 1;
      for (int i = 0; i < 1000 && waiting > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (::ioctl(tool, FIONREAD, &waiting) != 0) waiting = 0;
      }
      PeerWrite(peer, c.later);
    });
    std::string got;
    base::Result<void> done = readLine(link.reader, got, {}, 5000);
    module.join();
    EXPECT_EQ(c.err, done ? "" : done.error().Text());
    EXPECT_EQ(c.want, got);
  }
}

// The real bound, 1 MiB: a reply of that many bytes and its carriage
// return is read; one byte more without a carriage return is a failed
// read, and the read stops there.
TEST_F(SerialLinkTest, ReplyOfOneMebibyte) {
  const std::string mib(kMaxSerialReply, 'M');
  for (const std::string& wire : {mib + "\r", mib + "MM"}) {
    NewPair();
    UseSerial();
    std::thread module([this, &wire] { PeerWrite(peer, wire); });
    StderrCapture capture;
    const std::string got = devRecv();
    const std::string log = capture.Take();
    PeerHangUp();
    module.join();
    if (wire.back() == '\r') {
      EXPECT_EQ(wire, got);
      EXPECT_EQ("", log);
    } else {
      EXPECT_EQ(mib + "M", got);
      EXPECT_EQ(
          "read errorreply longer than 1048576 bytes without a carriage "
          "return\n",
          log);
    }
  }
}

// A reply has sts_timeout for its first byte, and as a whole sts_timeout
// and twice its wire time at 115,200 baud, however its bytes trickle in;
// what came before the deadline is returned.
TEST_F(SerialLinkTest, ReplyTimesOut) {
  env::Config.STSTimeout = 0.1;
  for (const std::string& sent : {std::string(), std::string("SM!GL00")}) {
    NewPair();
    UseSerial();
    // One byte every 20 ms cannot finish before the deadline.
    std::thread module([this, &sent] {
      for (char c : sent) {
        PeerWrite(peer, std::string(1, c));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    StderrCapture capture;
    const std::string got = devRecv();
    const std::string log = capture.Take();
    module.join();
    // A second line tells what came after the deadline.
    const std::string want = sent.empty()
                                 ? "read errorreply timed out after 0.1s\n"
                                 : "read errorreply timed out: ";
    EXPECT_TRUE(log.starts_with(want)) << log;
    EXPECT_TRUE(sent.starts_with(got)) << got;
    EXPECT_LT(got.size(), sent.size() + 1);
  }
}

// After a time-out the module may still be answering: the rest of its
// reply is read and thrown away, never left in the line for the next
// command or the next run, and one line says what it was.
TEST_F(SerialLinkTest, LateReplyIsDiscarded) {
  const struct {
    double timeout;
    const char* late;  // Sent `after` ms after the read began.
    int after;
    int times;        // How often, 100 ms apart.
    const char* log;  // What follows the read error (its start).
  } cases[] = {
      {0.1, nullptr, 0, 0, "no late reply within 0.1s after the time-out\n"},
      // All of it, up to the line's falling quiet.
      {1, "SM!GL00~ABCD\rNEXT", 1500, 1,
       "discarded the late reply: \"SM!GL00~ABCD\\rNEXT\"\n"},
      {1, "SM!G", 1500, 1, "discarded the late reply: \"SM!G\"\n"},
      // A module that keeps talking is drained for three time-outs.
      {0.5, "X", 600, 25,
       "discarded what the module sent for 1.5s after the time-out, still "
       "sending: \"XXXXXXXX"},
  };
  for (const auto& c : cases) {
    NewPair();
    UseSerial();
    env::Config.STSTimeout = c.timeout;
    std::thread module([this, &c] {
      if (c.late == nullptr) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.after));
      for (int i = 0; i < c.times; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PeerWrite(peer, c.late);
      }
    });
    StderrCapture capture;
    EXPECT_EQ("", devRecv());
    module.join();
    const std::string log = capture.Take();
    EXPECT_TRUE(log.starts_with(fmt::format(
        "read errorreply timed out after {}s\n{}", c.timeout, c.log)))
        << log;
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n') - 1) << log;
  }
}

TEST_F(SerialLinkTest, ReadErrorCarriesSystemText) {
  Pty pty;
  link = openLink(Mode::kSerial, pty.master);
  // The master side reports an I/O error once no slave is open.
  const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::close(slave);
  ASSERT_TRUE(readable(pty.master));
  StderrCapture capture;
  EXPECT_EQ("", devRecv());
  EXPECT_EQ("read errorInput/output error\n", capture.Take());
  link = Link{};
}

// With sts_debug each command and reply is logged as it goes; without it
// nothing is, and the wire is the same either way.
TEST_F(SerialLinkTest, DebugLinesOnlyWithDebug) {
  const struct {
    bool debug;
    const char* command;
    const char* reply;
    const char* log;
    const char* sent;
  } cases[] = {
      {true, "SM?GL", "SM!GL00~ABCD\r", "SEND SM?GL6991\nRECV SM!GL00~ABCD\r\n",
       "SM?GL6991\r"},
      {false, "123456789", "X\r", "", "123456789BB3D\r"},
  };
  for (const auto& c : cases) {
    NewPair();
    UseSerial();
    env::Config.STSDebug = c.debug;
    PeerWrite(peer, c.reply);
    StderrCapture capture;
    devSend(c.command);
    EXPECT_EQ(c.reply, devRecv()) << c.command;
    EXPECT_EQ(c.log, capture.Take()) << c.command;
    EXPECT_EQ(c.sent, PeerPending(peer)) << c.command;
  }
}

TEST_F(SerialLinkTest, SendToClosedPeerIsSilent) {
  UseSerial();
  ::close(peer);
  peer = -1;
  StderrCapture capture;
  devSend("SM?GL");  // No SIGPIPE, nothing reported.
  EXPECT_EQ("", capture.Take());
}

class NetworkLinkTest : public LinkTest {};

TEST_F(NetworkLinkTest, ReplyFrames) {
  struct Case {
    const char* what;
    std::string wire;
    std::string want;
  };
  const std::string other = Bytes({1, 2, 3, 4, 5, 6});
  const Case cases[] = {
      {"plain", Frame("SM!GL00~ABCD\r"), "SM!GL00~ABCD\r"},
      {"length 6", Bytes({0x00, 0x06}) + kHead, ""},
      {"zero byte skipped", Bytes({0x00, 0x00, 0x0C}) + kHead + "ABCDEF",
       "ABCDEF"},
      {"length 01 00", Bytes({0x01, 0x00}) + kHead + std::string(250, 'p'),
       std::string(250, 'p')},
      {"header not compared", Bytes({0x00, 0x08}) + other + "ok", "ok"},
      {"payload kept unchanged",
       Bytes({0x00, 0x09}) + kHead + std::string("\r\0~", 3),
       std::string("\r\0~", 3)},
      {"longest payload, over many buffers",
       Frame(std::string(kMaxPayload, 'z')), std::string(kMaxPayload, 'z')},
  };
  UseNetwork();
  for (const Case& c : cases) {
    PeerWrite(peer, c.wire + "next");
    EXPECT_EQ(c.want, netRecv()) << c.what;
    // Bytes behind the frame stay for the next reply.
    EXPECT_EQ("next", readSome(link.reader, 4).value_or("failed")) << c.what;
  }
}

// readSome reports a failure and leaves the stop to netRecv.
TEST_F(NetworkLinkTest, ReadSomeGivesTheFailure) {
  UseNetwork();
  PeerWrite(peer, "abc");
  PeerHangUp();
  base::Result<std::string> got = readSome(link.reader, 5);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ("EOF", got.error().Text());
}

TEST_F(NetworkLinkTest, ZeroSkipHappensOnce) {
  UseNetwork();
  // 00 00 then 00: the length is 0, too short for the header.
  PeerWrite(peer, Bytes({0x00, 0x00, 0x00, 0x06}) + kHead);
  EXPECT_EXIT(netRecv(), ::testing::ExitedWithCode(1),
              LogLineRegex("recv error reply length 0 is shorter than its "
                           "header"));
}

TEST_F(NetworkLinkTest, ShortLengthStops) {
  UseNetwork();
  PeerWrite(peer, Bytes({0x00, 0x03}) + "abc");
  EXPECT_EXIT(netRecv(), ::testing::ExitedWithCode(1),
              LogLineRegex("recv error reply length 3 is shorter than its "
                           "header"));
}

TEST_F(NetworkLinkTest, ReplyTimesOut) {
  UseNetwork();
  env::Config.STSTimeout = 0.05;
  PeerWrite(peer, Bytes({0x00, 0x10}) + kHead + "SM!");
  EXPECT_EXIT(netRecv(), ::testing::ExitedWithCode(1),
              LogLineRegex("recv error reply timed out after 0.05s"));
}

// A line bound moves on with each byte, by sts_timeout from that byte,
// but never past sts_timeout and twice the bytes' wire time from its start.
TEST(Deadline, LineBoundFollowsTheBytes) {
  EXPECT_FALSE(lineBound(0).at.has_value());
  Deadline d = lineBound(10);
  d.start -= std::chrono::seconds(5);  // As though it began 5 s ago.
  d.last = d.start;
  // 11,520 bytes: a second on the line, two in the bound: 12 s from the
  // start, 7 s from now, sooner than 10 s from the last byte.
  moved(d, 11520);
  EXPECT_GT(msLeft(d), 6900);
  EXPECT_LE(msLeft(d), 7000);
  // Many more: now 10 s from this byte.
  moved(d, 115200);
  EXPECT_GT(msLeft(d), 9900);
  EXPECT_LE(msLeft(d), 10000);
  // A trickle far slower than the line runs out at once, and says so.
  Deadline slow = lineBound(1);
  slow.start -= std::chrono::seconds(30);
  moved(slow, 3);
  EXPECT_EQ(0, msLeft(slow));
  EXPECT_EQ(
      "reply timed out: 3 bytes in 30.0s, slower than 1s and twice their time "
      "on a 115200-baud line",
      timedOut("reply", slow).Text());
}

TEST(Deadline, FromTheTimeoutSetting) {
  for (double none : {0.0, -1.0, std::nan("")}) {
    const Deadline d = deadlineIn(none);
    EXPECT_FALSE(d.at.has_value()) << none;
    EXPECT_EQ(-1, msLeft(d)) << none;
  }
  EXPECT_EQ(INT_MAX, msLeft(deadlineIn(1e300)));
  const Deadline soon = deadlineIn(2.5);
  EXPECT_GT(msLeft(soon), 0);
  EXPECT_LE(msLeft(soon), 2500);
  EXPECT_EQ("reply timed out after 2.5s", timedOut("reply", soon).Text());
  EXPECT_EQ("dial: timed out after 5s",
            timedOut("dial:", deadlineIn(5)).Text());
  Deadline passed = soon;
  *passed.at -= std::chrono::seconds(3);
  EXPECT_EQ(0, msLeft(passed));
}

TEST_F(NetworkLinkTest, ClosedMidReplyStops) {
  UseNetwork();
  PeerWrite(peer, Bytes({0x00, 0x10}) + kHead + "SM!");
  PeerHangUp();
  EXPECT_EXIT(netRecv(), ::testing::ExitedWithCode(1),
              LogLineRegex("recv error EOF"));
}

TEST_F(NetworkLinkTest, DebugLines) {
  UseNetwork();
  env::Config.STSDebug = true;
  PeerWrite(peer, Bytes({0x00, 0x00, 0x0C}) + kHead + "ABC\rEF");
  StderrCapture capture;
  netSend("SM?GL");
  EXPECT_EQ("ABC\rEF", netRecv());
  EXPECT_EQ(
      "SEND SM?GL6991 0010EDF12B00FEED534D3F474C363939310D\n"
      "RECV 000CEDF12B00FEED 4142430D4546 ABC\\x0dEF\n",
      capture.Take());
  EXPECT_EQ(kGlFrame, PeerPending(peer));
}

TEST_F(NetworkLinkTest, TooLongCommandIsNotSent) {
  UseNetwork();
  StderrCapture capture;
  netSend(std::string(65525, 'x'));
  EXPECT_EQ("command too long for a network frame: 65525 bytes\n",
            capture.Take());
  EXPECT_EQ("", PeerPending(peer));
}

TEST_F(NetworkLinkTest, SendAndRecvFollowTheMode) {
  UseNetwork();
  PeerWrite(peer, Frame("R\r"));
  Send("SM?GL");
  EXPECT_EQ("R\r", Recv());
  EXPECT_EQ(kGlFrame, PeerPending(peer));
  UseSerial();
  PeerWrite(peer, "S\r");
  Send("SM?GL");
  EXPECT_EQ("S\r", Recv());
  EXPECT_EQ(SerialLine("SM?GL"), PeerPending(peer));
}

// After Close nothing is sent, and a receive is a fatal stop rather than a
// read of a descriptor the system may have handed out again.
TEST_F(NetworkLinkTest, ClosedLinkSendsNothingAndCannotReceive) {
  UseNetwork();
  link.mode = Mode::kClosed;
  PeerWrite(peer, Frame("R\r"));
  Send("SM?GL");
  EXPECT_EQ("", PeerPending(peer));
  EXPECT_EXIT(Recv(), ::testing::ExitedWithCode(1),
              LogLineRegex("recv error link not open"));
}

}  // namespace
}  // namespace sts6
