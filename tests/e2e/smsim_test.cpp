// End-to-end tests of the module simulator smsim: the real tools against it
// over a Unix socket, TCP on 127.0.0.1 and a pseudo-terminal, its fault
// options, and what it does with clients that misbehave.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.hpp"
#include "sts6/frame.hpp"
#include "version.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The commands of one inventory run over examples/keys.ini.
const std::vector<std::string> kInventoryCommands = {
    "SM?GL", "SM?KQPA1~", "SM?GAN1~", "SM?GAN2~", "SM?KQPB2~", "SM?GAN3~"};

std::string socketPath(const Workdir& w) {
  return w.path + "/sm.sock";
}
std::string linkPath(const Workdir& w) {
  return w.path + "/pty";
}

// The request block solicit prints for examples/public-key.txt: its 360
// characters of key text and their fingerprint, the CRC-16 of "00" to "0F"
// each followed by the key text, worked out apart from the code.
const char kExampleRequest[] =
    "--STS:VKLOAD.REQ.1 BEGINS--\r\n"
    "SMSIM-VKLOAD-REQUEST;LEN360;FPR950C6CC4269FDF57B2294BE101BAF872D\r\n"
    "B46228E7B2D3176C8BEA5C05C081653\r\n"
    "--STS:VKLOAD.REQ.1 ENDS--\n";

class SmsimCycle : public ::testing::TestWithParam<Link> {};

TEST_P(SmsimCycle, EveryToolAgainstSmsim) {
  Workdir w("");
  auto sim = SmsimOn(GetParam(), w, {"--keys", kExamples + "/keys.ini"});
  ASSERT_TRUE(sim->Ready()) << sim->Log();

  e2e::Run inv = RunTool(w.path, "inventory");
  EXPECT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out);
  EXPECT_EQ("", inv.err);

  e2e::Run sol = RunTool(w.path, "solicit", {kExamples + "/public-key.txt"});
  EXPECT_EQ(0, sol.status) << sol.err;
  EXPECT_EQ(kExampleRequest, sol.out);

  e2e::Run load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
  EXPECT_EQ(0, load.status) << load.err;
  EXPECT_EQ("", load.out + load.err);

  inv = RunTool(w.path, "inventory");
  EXPECT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(inventory::kHeading + kExampleRows + kLoadedRows, inv.out);

  e2e::Run credit =
      RunTool(w.path, "allowance", {kExamples + "/transactions.txt"});
  EXPECT_EQ(0, credit.status) << credit.err;
  EXPECT_EQ("", credit.out + credit.err);

  load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
  EXPECT_EQ(1, load.status);
  EXPECT_EQ("slot is already active\n", StripLogPrefix(load.err));

  e2e::Run empty = RunTool(w.path, "allowance",
                           {w.Write("empty.txt", "--VENDCREDIT BEGINS--\n")});
  EXPECT_EQ(1, empty.status);
  EXPECT_EQ(
      fmt::format("error 31, failed to load in vending allowance: sts6: "
                  "sts6.Response{{ID:\"SM!CI\", Status:31, Send:\"SM?CIH~\", "
                  "Recv:\"SM!CI31~A9C1\\r\", Body:[]string(nil)}}\n"),
      StripLogPrefix(empty.err));

  EXPECT_EQ(0, sim->Stop());
  EXPECT_EQ("", sim->Out());
}

INSTANTIATE_TEST_SUITE_P(Links, SmsimCycle,
                         ::testing::Values(Link::Unix, Link::Tcp, Link::Pty),
                         [](const auto& info) {
                           return std::string(LinkName(info.param));
                         });

// inventory prints the same rows from the key file itself as from smsim
// seeded with it, odd values included.
TEST(Smsim, InventoryRowsMatchTheKeyFile) {
  const std::string odd =
      "# comment line\n"
      "[VKEY -4]\n"
      "SGC=-12\n"
      "KEN = 9\n"
      "KRN=7=8\n"
      "DKGA=4\n"
      "TYPE= VCDK \r\n"
      "BASEDATE=0999\n"
      "SLOT=Z9\n"
      "[VKEY 5]\n"
      "KEN=12x\n"
      "SLOT=Z9\n"
      "[VKEY 06]\n"
      "SGC=99999999999";  // No final line feed.
  Workdir w("");
  for (const std::string& file :
       {kExamples + "/keys.ini", w.Write("odd.ini", odd)}) {
    auto sim = SmsimOn(Link::Unix, w, {"--keys", file});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    e2e::Run wire = RunTool(w.path, "inventory");
    WriteSettings(w, fmt::format("device = \"{}\"\nsimulator_init = \"{}\"\n",
                                 socketPath(w), file));
    e2e::Run local = RunTool(w.path, "inventory");
    EXPECT_EQ(0, wire.status) << wire.err;
    EXPECT_EQ(0, local.status) << local.err;
    EXPECT_EQ(local.out, wire.out) << file;
    EXPECT_EQ(4, std::count(wire.out.begin(), wire.out.end(), '\n'))
        << wire.out;
    sim->Stop();
  }
}

TEST(Smsim, FailOptionForcesAStatus) {
  Workdir w("");
  auto sim = SmsimOn(Link::Unix, w,
                     {"--keys", kExamples + "/keys.ini", "--fail", "GL=40",
                      "--fail", "KF=26"});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  e2e::Run inv = RunTool(w.path, "inventory");
  EXPECT_EQ(2, inv.status);
  EXPECT_EQ("", inv.out);
  // 6813 is the CRC-16/ARC of "SM!GL40".
  EXPECT_EQ(
      "failed to query all KEK slots: sts6: sts6.Response{ID:\"SM!GL\", "
      "Status:40, Send:\"SM?GL\", Recv:\"SM!GL40~6813\\r\", "
      "Body:[]string(nil)}\n",
      StripLogPrefix(inv.err));
  // A finish answered 26 counts as done for load.
  e2e::Run load = RunTool(w.path, "load", {kExamples + "/vkload-resp.txt"});
  EXPECT_EQ(0, load.status) << load.err;
}

TEST(Smsim, ZeroPrefixIsSkippedByTheTools) {
  for (Link link : {Link::Unix, Link::Tcp}) {
    Workdir w("");
    auto sim =
        SmsimOn(link, w, {"--keys", kExamples + "/keys.ini", "--zero-prefix"});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    e2e::Run inv = RunTool(w.path, "inventory");
    EXPECT_EQ(0, inv.status) << LinkName(link) << inv.err;
    EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out) << LinkName(link);
  }
}

// --drop-after hangs up in the middle of a reply and serves the next client
// as usual; on a serial line the hang-up is a new pseudo-terminal behind
// the link.
TEST(Smsim, DropAfterHangsUpAndServesTheNextClient) {
  const struct {
    Link link;
    const char* after;
    int status;       // Of the cut run; -1: any but 0.
    const char* err;  // How the cut run's log begins.
    const char* log;  // In smsim's log; nullptr: not looked at.
  } cases[] = {
      {Link::Unix, "2", 1, "recv error", "hung up in the middle of reply 2"},
      {Link::Pty, "1", -1, "read error", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(LinkName(c.link));
    Workdir w("");
    auto sim =
        SmsimOn(c.link, w,
                {"--keys", kExamples + "/keys.ini", "--drop-after", c.after});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    e2e::Run cut = RunTool(w.path, "inventory");
    if (c.status < 0) {
      EXPECT_NE(0, cut.status);
    } else {
      EXPECT_EQ(c.status, cut.status);
    }
    EXPECT_EQ("", cut.out);
    EXPECT_TRUE(StripLogPrefix(cut.err).starts_with(c.err)) << cut.err;
    e2e::Run next = RunTool(w.path, "inventory");
    EXPECT_EQ(0, next.status) << next.err;
    EXPECT_EQ(inventory::kHeading + kExampleRows, next.out);
    if (c.log != nullptr) {
      EXPECT_NE(std::string::npos, sim->Log().find(c.log));
    }
  }
}

// A raw client: a connected Unix socket, or the pseudo-terminal's slave.
struct Raw {
  int fd = -1;
  ~Raw() {
    if (fd >= 0) ::close(fd);
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              ::write(fd, bytes.data(), bytes.size()));
  }
  // Reads until `done` says the bytes are whole; at most five seconds.
  std::string Read(const std::function<bool(const std::string&)>& done) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!done(got) && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // One network reply's payload.
  std::string Frame() {
    std::string f = Read([](const std::string& b) {
      return b.size() >= 2 &&
             b.size() >= 2 + static_cast<unsigned char>(b[0]) * 256u +
                             static_cast<unsigned char>(b[1]);
    });
    return f.size() > 8 ? f.substr(8) : f;
  }
  // One serial reply, up to its carriage return.
  std::string Line() {
    return Read(
        [](const std::string& b) { return b.find('\r') != std::string::npos; });
  }
};

Raw dialUnix(const std::string& path) {
  Raw r;
  r.fd = support::ConnectUnix(path);
  return r;
}

Raw openLine(const std::string& link) {
  Raw r;
  r.fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_LE(0, r.fd) << link << ": " << std::strerror(errno);
  return r;
}

std::vector<std::string> journalLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(FileText(path));
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// Waits for the journal to hold `n` lines.
bool awaitJournal(const std::string& path, std::size_t n) {
  return Eventually([&] { return journalLines(path).size() >= n; });
}

// Waits for `text` in the log of `sim`.
bool awaitLog(const Smsim& sim, const std::string& text) {
  return Eventually([&] { return sim.Log().find(text) != std::string::npos; });
}

std::string header() {
  return std::string(sts6::kHeader.begin(), sts6::kHeader.end());
}

// The tools hide the byte (above); here it is on the wire, before every
// network reply and never on a serial line.
TEST(Smsim, ZeroPrefixGoesBeforeEachNetworkReply) {
  Workdir w("");
  auto sim = SmsimOn(Link::Unix, w, {"--pty", linkPath(w), "--zero-prefix"});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  const std::string reply = "SM!GL00~A811\r";
  const std::string want = std::string("\x00\x00\x13", 3) + header() + reply;
  Raw net = dialUnix(socketPath(w));
  for (int i = 0; i < 2; ++i) {
    net.Write(std::string("\x00\x10", 2) + header() + "SM?GL6991\r");
    EXPECT_EQ(want, net.Read([&](const std::string& b) {
      return b.size() >= want.size();
    })) << i;
  }
  Raw line = openLine(linkPath(w));
  line.Write("SM?GL6991\r");
  EXPECT_EQ(reply, line.Line());
}

// Known answers: CRC-16/ARC of "SM!GL10" is 3810, of "SM!ZZ11" 5036, of
// "SM!GL13" 3950, of "SM?ZZ" F719.
TEST(Smsim, RefusedCommandsGetAnErrorStatusAndAreJournaled) {
  Workdir w("");
  std::string journal = w.path + "/journal.txt";
  auto sim =
      SmsimOn(Link::Unix, w, {"--pty", linkPath(w), "--journal", journal});
  ASSERT_TRUE(sim->Ready()) << sim->Log();

  Raw net = dialUnix(socketPath(w));
  net.Write(std::string("\x00\x10", 2) + header() + "SM?GL0000\r");
  EXPECT_EQ("SM!GL10~3810\r", net.Frame());
  net.Write(std::string("\x00\x10", 2) + header() + "SM?ZZF719\r");
  EXPECT_EQ("SM!ZZ11~5036\r", net.Frame());
  net.Write(std::string("\x00\x10", 2) + "ABCDEF" + "SM?GL6991\r");
  EXPECT_EQ("SM!GL13~3950\r", net.Frame());

  Raw line = openLine(linkPath(w));
  line.Write("SM?GL0000\r");
  EXPECT_EQ("SM!GL10~3810\r", line.Line());

  ASSERT_TRUE(awaitJournal(journal, 4));
  std::vector<std::string> lines = journalLines(journal);
  const std::regex shape(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z (unix|pty) (\\d\\d) "
      "(.*)");
  const char* want[][3] = {{"unix", "10", "\"SM?GL0000\""},
                           {"unix", "11", "\"SM?ZZ\""},
                           {"unix", "13", "\"SM?GL6991\""},
                           {"pty", "10", "\"SM?GL0000\""}};
  ASSERT_EQ(4u, lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
    EXPECT_EQ(want[i][0], m[1].str()) << lines[i];
    EXPECT_EQ(want[i][1], m[2].str()) << lines[i];
    EXPECT_EQ(want[i][2], m[3].str()) << lines[i];
  }
}

// The journal is appended to: what an earlier run wrote stays.
TEST(Smsim, JournalHoldsTheToolsCommands) {
  Workdir w("");
  std::string journal = w.Write("journal.txt", "an earlier run\n");
  auto sim = SmsimOn(Link::Tcp, w,
                     {"--keys", kExamples + "/keys.ini", "--journal", journal});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  ASSERT_EQ(0, RunTool(w.path, "inventory").status);
  ASSERT_TRUE(awaitJournal(journal, 1 + kInventoryCommands.size()));
  std::vector<std::string> lines = journalLines(journal);
  ASSERT_EQ(1 + kInventoryCommands.size(), lines.size());
  EXPECT_EQ("an earlier run", lines[0]);
  for (std::size_t i = 0; i < kInventoryCommands.size(); ++i) {
    EXPECT_TRUE(
        lines[i + 1].ends_with(" tcp 00 \"" + kInventoryCommands[i] + "\""))
        << lines[i + 1];
  }
}

// A client that goes away half-way through a command, or before reading
// its reply, does not disturb the next one.
TEST(Smsim, ClientsLeavingEarlyLeaveItReady) {
  Workdir w("");
  std::string journal = w.path + "/journal.txt";
  auto sim = SmsimOn(Link::Pty, w,
                     {"--unix", socketPath(w), "--keys",
                      kExamples + "/keys.ini", "--journal", journal});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  {
    Raw half = dialUnix(socketPath(w));
    half.Write(std::string("\x00\x10", 2) + header() + "SM?");
  }
  std::string unix_settings = fmt::format("device = \"{}\"\n", socketPath(w));
  Workdir u(unix_settings);
  e2e::Run inv = RunTool(u.path, "inventory");
  EXPECT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out);

  {
    Raw half = openLine(linkPath(w));
    half.Write("SM?KQP");  // The rest never comes.
  }
  // A serial line has no hang-up: the bytes are dropped once the line has
  // been silent for a second. Twice that leaves room for smsim reading them
  // late on a busy machine.
  std::this_thread::sleep_for(milliseconds(2000));
  inv = RunTool(w.path, "inventory");
  EXPECT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out);

  {
    Raw unread = openLine(linkPath(w));
    unread.Write("SM?GAN1~B688\r");  // Its reply is never read.
  }
  // Left on the line, it would be read as the answer to the next command.
  ASSERT_TRUE(awaitLog(*sim, "pty " + linkPath(w) +
                                 ": 101 bytes of a reply nobody read dropped"));
  inv = RunTool(w.path, "inventory");
  EXPECT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out);
}

TEST(Smsim, TwoToolsTakeTurnsOnOnePseudoTerminal) {
  Workdir w("");
  std::string journal = w.path + "/journal.txt";
  auto sim = SmsimOn(Link::Pty, w,
                     {"--keys", kExamples + "/keys.ini", "--delay-ms", "20",
                      "--journal", journal});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  e2e::Run a, b;
  std::thread other([&] { b = RunTool(w.path, "inventory"); });
  a = RunTool(w.path, "inventory");
  other.join();
  EXPECT_EQ(0, a.status) << a.err;
  EXPECT_EQ(0, b.status) << b.err;
  EXPECT_EQ(inventory::kHeading + kExampleRows, a.out);
  EXPECT_EQ(inventory::kHeading + kExampleRows, b.out);
  // The lock keeps each run's commands together.
  std::vector<std::string> want = kInventoryCommands;
  want.insert(want.end(), kInventoryCommands.begin(), kInventoryCommands.end());
  std::vector<std::string> lines = journalLines(journal);
  ASSERT_EQ(want.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].ends_with(" pty 00 \"" + want[i] + "\""))
        << i << ": " << lines[i];
  }
}

TEST(Smsim, SignalsStopItAndRemoveItsFiles) {
  for (int sig : {SIGTERM, SIGINT}) {
    Workdir w("");
    Smsim sim(w.path, {"--unix", socketPath(w), "--pty", linkPath(w)});
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    EXPECT_TRUE(PathExists(socketPath(w)));
    EXPECT_TRUE(PathExists(linkPath(w)));
    EXPECT_EQ(0, sim.Stop(sig)) << sig;
    EXPECT_FALSE(PathExists(socketPath(w))) << sig;
    EXPECT_FALSE(PathExists(linkPath(w))) << sig;
  }
}

TEST(Smsim, ReplacesNothingButAStaleSocket) {
  Workdir w("");
  std::string taken = w.Write("taken", "mine\n");
  for (const char* opt : {"--unix", "--pty"}) {
    e2e::Run r = RunTool(w.path, "smsim", {opt, taken});
    EXPECT_EQ(1, r.status) << opt;
    EXPECT_EQ(fmt::format("{} {}: the path exists\n", opt, taken),
              StripLogPrefix(r.err));
    EXPECT_EQ("mine\n", FileText(taken));
  }
  // A socket file nobody listens on, as a killed run leaves it.
  const int fd = support::BindUnix(socketPath(w));
  ASSERT_GE(fd, 0);
  ::close(fd);
  Smsim sim(w.path, {"--unix", socketPath(w)});
  EXPECT_TRUE(sim.Ready()) << sim.Log();
  EXPECT_NE(std::string::npos,
            sim.Log().find("removed the stale socket " + socketPath(w)));
}

// A killed run leaves its link behind, pointing at a terminal that is gone:
// that link is replaced. A link to anything that exists is not.
TEST(Smsim, ReplacesALinkToATerminalThatIsGone) {
  Workdir w("");
  std::string taken = w.Write("taken", "mine\n");
  ASSERT_EQ(0, ::symlink(taken.c_str(), linkPath(w).c_str()));
  e2e::Run r = RunTool(w.path, "smsim", {"--pty", linkPath(w)});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("--pty " + linkPath(w) + ": the path exists\n",
            StripLogPrefix(r.err));
  EXPECT_EQ("mine\n", FileText(linkPath(w)));

  std::string gone = "/dev/pts/987654";  // A terminal that is gone.
  ASSERT_FALSE(PathExists(gone));
  ASSERT_EQ(0, ::unlink(linkPath(w).c_str()));
  ASSERT_EQ(0, ::symlink(gone.c_str(), linkPath(w).c_str()));
  auto sim = SmsimOn(Link::Pty, w, {"--keys", kExamples + "/keys.ini"});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  EXPECT_NE(std::string::npos,
            sim->Log().find("removed the stale link " + linkPath(w) + " to " +
                            gone + "\n"))
      << sim->Log();
  e2e::Run inv = RunTool(w.path, "inventory");
  EXPECT_EQ(0, inv.status) << inv.err;
  EXPECT_EQ(inventory::kHeading + kExampleRows, inv.out);
  EXPECT_EQ(0, sim->Stop());
  EXPECT_FALSE(PathExists(linkPath(w)));
}

// The journal holds credit texts and key lines: it is made for its owner
// alone, and smsim writes it only as a file of its own, never through a
// symbolic link (which could point anywhere, or at nothing yet).
TEST(Smsim, JournalIsPrivateAndNeverALink) {
  Workdir w("");
  std::string journal = w.path + "/journal.txt";
  {
    auto sim = SmsimOn(Link::Unix, w, {"--journal", journal});
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    struct stat st {};
    ASSERT_EQ(0, ::lstat(journal.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
  }
  std::string target = w.Write("elsewhere.txt", "mine\n");
  for (const std::string& to : {target, w.path + "/not-yet"}) {
    ASSERT_EQ(0, ::unlink(journal.c_str()));
    ASSERT_EQ(0, ::symlink(to.c_str(), journal.c_str()));
    e2e::Run r = RunTool(w.path, "smsim",
                         {"--unix", socketPath(w), "--journal", journal});
    EXPECT_EQ(1, r.status) << to;
    EXPECT_EQ("--journal " + journal + ": a symbolic link; give the file " +
                  "itself\n",
              StripLogPrefix(r.err));
    EXPECT_FALSE(PathExists(socketPath(w))) << to;
  }
  EXPECT_EQ("mine\n", FileText(target));
  EXPECT_FALSE(PathExists(w.path + "/not-yet"));
}

// smsim answers a serial line that grows too long at once, while the
// client may still be writing the rest of it; the reply must wait for the
// client to read it, however long the writing takes.
TEST(Smsim, SlowWriterGetsTheReplyToALineTooLong) {
  Workdir w("");
  auto sim = SmsimOn(Link::Pty, w, {});
  ASSERT_TRUE(sim->Ready()) << sim->Log();
  Raw line = openLine(linkPath(w));
  std::string head = "SM?CIH" + std::string(70000, 'c');
  for (std::size_t at = 0; at < head.size(); at += 1000) {
    line.Write(head.substr(at, 1000));
  }
  // Twice the second after which an unread reply counts as abandoned,
  // written in small pieces with short pauses.
  for (int i = 0; i < 25; ++i) {
    line.Write(std::string(100, 'c'));
    std::this_thread::sleep_for(milliseconds(80));
  }
  line.Write("~0000\r");
  // CRC-16/ARC of "SM!CI14" is CA00.
  EXPECT_EQ("SM!CI14~CA00\r", line.Line());
  EXPECT_EQ(std::string::npos, sim->Log().find("nobody read")) << sim->Log();
}

TEST(Smsim, HelpAndUsage) {
  Workdir w("");
  e2e::Run help = RunTool(w.path, "smsim", {"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ("", help.err);
  for (const char* opt :
       {"--unix PATH", "--tcp [HOST:]PORT", "--pty LINK", "--keys FILE",
        "--fail XX=NN", "--delay-ms N", "--drop-after N", "--zero-prefix",
        "--journal FILE", "--fail-dir-flush", "SIGTERM", "sts_timeout"}) {
    EXPECT_NE(std::string::npos, help.out.find(opt)) << opt;
  }
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{}, "smsim: no listener: give --unix, --tcp or --pty"},
      {{"--tcp", "localhost:5100"},
       "smsim: --tcp localhost:5100: \"localhost\" is not an IPv4 address"},
      {{"--tcp", "70000"},
       "smsim: --tcp: \"70000\" is not a number from 0 to 65535"},
      {{"--unix", "x", "--fail", "GL=4"},
       "smsim: --fail wants XX=NN: two capitals and two digits, as GL=40"},
      {{"--unix"}, "smsim: --unix needs a value"},
      {{"--unix", "x", "--verbose"}, "smsim: unknown argument \"--verbose\""},
      {{"--unix", "x", "--fail-dir-flush"},
       "smsim: --fail-dir-flush needs --state FILE"},
  };
  for (const auto& [args, first] : bad) {
    e2e::Run r = RunTool(w.path, "smsim", args);
    EXPECT_EQ(1, r.status) << first;
    EXPECT_EQ(first, r.err.substr(0, r.err.find('\n'))) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\nusage: smsim ")) << r.err;
    EXPECT_EQ("", r.out);
  }
  e2e::Run keys =
      RunTool(w.path, "smsim",
              {"--unix", socketPath(w), "--keys", w.path + "/none.ini"});
  EXPECT_EQ(1, keys.status);
  EXPECT_EQ(fmt::format("key file {0}/none.ini: open {0}/none.ini: No such "
                        "file or directory\n",
                        w.path),
            StripLogPrefix(keys.err));
  EXPECT_FALSE(PathExists(socketPath(w)));
}

TEST(Smsim, Version) {
  Workdir w("");
  e2e::Run r = RunTool(w.path, "smsim", {"--version"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("smsim " TALLY_VERSION "\n", r.out);
  EXPECT_EQ("", r.err);
}

}  // namespace
}  // namespace e2e
