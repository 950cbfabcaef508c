// End-to-end tests of the files smsim is given beside its module: a journal
// that must be a regular file and must never lose a line, a socket path in
// use, and the links --pty replaces.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

TEST(SmsimJournal, OnlyARegularFile) {
  Workdir w("");
  std::string fifo = w.path + "/fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // A FIFO nobody reads would hold the start up: refused at once.
  for (const std::string& journal : {std::string("/dev/full"), fifo, w.path}) {
    e2e::Run r = RunTool(w.path, "smsim",
                         {"--unix", w.path + "/sm.sock", "--journal", journal},
                         std::chrono::seconds(10));
    EXPECT_EQ(1, r.status) << journal;
    EXPECT_EQ("--journal " + journal +
                  ": not a regular file; give a file, new or existing\n",
              StripLogPrefix(r.err));
    EXPECT_FALSE(PathExists(w.path + "/sm.sock")) << journal;
  }
}

// A journal that cannot take the next line stops smsim with status 1
// before that command's reply goes out. A full disk without root: the file
// size limit, with SIGXFSZ ignored so that the write fails with EFBIG, over
// a journal already at the limit (512 or 1024 bytes a block).
TEST(SmsimJournal, AFailedWriteStopsIt) {
  Workdir w("");
  std::string journal = w.Write("journal", std::string(1024, 'x'));
  std::string log = w.path + "/smsim.log";
  WriteSettings(w, "device = \"" + w.path + "/sm.sock\"\n");
  Spawn spawn{"/bin/sh",
              {"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
               BinDir() + "/smsim", "--unix", w.path + "/sm.sock", "--journal",
               journal},
              w.path,
              {},
              {},
              w.path + "/smsim.out",
              log};
  Smsim sim(spawn);
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  e2e::Run inv = RunTool(w.path, "inventory");
  EXPECT_EQ(1, inv.status);
  EXPECT_EQ("", inv.out);
  EXPECT_EQ(1, sim.Wait(std::chrono::seconds(10)));
  EXPECT_NE(std::string::npos,
            StripLogPrefix(FileText(log))
                .find("\njournal " + journal + ": write: File too large\n"))
      << FileText(log);
  EXPECT_EQ(std::string(1024, 'x'), FileText(journal));
  EXPECT_FALSE(PathExists(w.path + "/sm.sock"));
}

// A socket a running smsim answers on is named as in use, not taken.
TEST(SmsimFiles, SocketInUse) {
  Workdir w("");
  std::string sock = w.path + "/sm.sock";
  Smsim first(w.path, {"--unix", sock});
  ASSERT_TRUE(first.Ready()) << first.Log();
  e2e::Run r = RunTool(w.path, "smsim", {"--unix", sock});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("--unix " + sock +
                ": in use: a running program (another smsim?) answers on "
                "this socket\n",
            StripLogPrefix(r.err));
  EXPECT_TRUE(PathExists(sock));
}

// --pty replaces a dangling link only when it led to a pseudo-terminal;
// a dangling link to anything else is someone's and stays.
TEST(SmsimFiles, PtyKeepsADanglingLinkThatIsNotATerminal) {
  Workdir w("");
  std::string link = w.path + "/pty";
  for (const std::string& target :
       {w.path + "/not-yet", std::string("/media/usb/vkload-resp.txt"),
        std::string("/dev/pts/../gone"), std::string("/dev/ttyACM-gone")}) {
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
    e2e::Run r = RunTool(w.path, "smsim", {"--pty", link});
    EXPECT_EQ(1, r.status) << target;
    EXPECT_EQ("--pty " + link + ": the path exists: a link to " + target +
                  ", which is not a pseudo-terminal; only a link to one that "
                  "is gone is replaced\n",
              StripLogPrefix(r.err));
    char got[4096];
    ssize_t n = ::readlink(link.c_str(), got, sizeof got);
    EXPECT_EQ(target,
              std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0));
    ASSERT_EQ(0, ::unlink(link.c_str()));
  }
}

}  // namespace
}  // namespace e2e
