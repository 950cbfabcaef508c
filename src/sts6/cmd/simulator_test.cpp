#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key_internal.hpp"
#include "sts6/cmd/key_testing.hpp"

namespace cmd {
namespace {

// A key as a simulator key file describes it; the other fields stay zero.
api::Key Sim(std::int32_t id, std::int32_t ken = 0, std::int32_t krn = 0,
             std::int32_t sgc = 0, std::int32_t version = 0,
             std::int32_t type = 0, base::Time base = {}) {
  api::Key k;
  k.KeyID = id;
  k.Expiry = ken;
  k.Revision = krn;
  k.SGC = sgc;
  k.Version = static_cast<api::Version>(version);
  k.Type = type;
  k.BaseDate = base;
  return k;
}

using Keys = std::vector<api::Key>;

TEST(ParseSimulatorKeys, Table) {
  const base::Time y1993 = base::FromCivil(1993, 1, 1);
  const struct {
    const char* text;
    Keys want;
  } cases[] = {
      {"", {}},
      {"FOO=1\nBAR=2\n", {}},
      {"[VKEY 07]\n", {Sim(7)}},
      {"[VKEY 01]\r\nKEN=255\r\nKRN=1\r\nSGC=123456\r\nDKGA=04\r\n"
       "TYPE=VUDK\r\nBASEDATE=1993\r\n",
       {Sim(1, 255, 1, 123456, 6, 2, y1993)}},
      {"[VKEY 01]\nKEN=1\n[VKEY 02]\n[VKEY 03]\nKEN=3\n",
       {Sim(1, 1), Sim(2), Sim(3, 3)}},
      // Key numbers: offsets 6 and 7, read as a decimal number.
      {"[VKEY 7]\n", {Sim(0)}},
      {"[VKEY -1]\n", {Sim(-1)}},
      {"[VKEY 7\r\n", {Sim(0)}},
      {"[K]\n[\n", {Sim(0), Sim(0)}},
      // Codes are whole and exact; a space before "=" belongs to the code.
      {"[VKEY 01]\nKEN=12\nKEN =13\nken=14\nKE=15\nKENX=16\n", {Sim(1, 12)}},
      {"[VKEY 01]\nSGC=123456   \r\n", {Sim(1, 0, 0, 123456)}},
      {"[VKEY 01]\nSGC= \t+42\v\f\n", {Sim(1, 0, 0, 42)}},
      {"[VKEY 01]\nSGC=\xC2\xA0\xE2\x80\x80-42\xE3\x80\x80\xC2\x85\n",
       {Sim(1, 0, 0, -42)}},
      {"[VKEY 01]\nKRN=1=2\n", {Sim(1, 0, 1)}},
      {"[VKEY 01]\nSGC=5\nSGC=12a\n", {Sim(1)}},
      {"[VKEY 01]\nSGC=99999999999\n", {Sim(1, 0, 0, 2147483647)}},
      {"[VKEY 01]\nKEN=1\nKEN=2\n", {Sim(1, 2)}},
      // DKGA: "04" alone is version 6; any other value, empty too, 4.
      {"[VKEY 01]\nDKGA=04\n[VKEY 02]\nDKGA=4\n[VKEY 03]\nDKGA=05\n"
       "[VKEY 04]\nDKGA=\n",
       {Sim(1, 0, 0, 0, 6), Sim(2, 0, 0, 0, 4), Sim(3, 0, 0, 0, 4),
        Sim(4, 0, 0, 0, 4)}},
      {"[VKEY 01]\nTYPE=VCDK\n[VKEY 02]\nTYPE=VDDK\n[VKEY 03]\nTYPE= VUDK \n"
       "[VKEY 04]\nTYPE=vudk\n[VKEY 05]\nTYPE=VUDK1\n[VKEY 06]\n"
       "TYPE=VUDK\xC2\xA1\n",
       {Sim(1, 0, 0, 0, 0, 3), Sim(2, 0, 0, 0, 0, 1), Sim(3, 0, 0, 0, 0, 2),
        Sim(4), Sim(5), Sim(6)}},
      {"[VKEY 01]\nBASEDATE=1993\n[VKEY 02]\nBASEDATE=93\n"
       "[VKEY 03]\nBASEDATE=1993-01-01\n[VKEY 04]\nBASEDATE=+993\n",
       {Sim(1, 0, 0, 0, 0, 0, y1993), Sim(2), Sim(3), Sim(4)}},
      // Settings before the first header have no key to go to.
      {"KEN=5\nSGC=6\n[VKEY 01]\n", {Sim(1)}},
      // Lines without "=" say nothing.
      {"[VKEY 01]\n\n# note\nKEN=4\n", {Sim(1, 4)}},
      // A last line without its line feed still counts.
      {"[VKEY 01]\nKEN=9", {Sim(1, 9)}},
      {"[VKEY 01]\n[VKEY 02]", {Sim(1), Sim(2)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, parseSimulatorKeys(c.text)) << c.text;
  }
}

TEST(ReadKeyText, ReadErrorKeepsWholeLinesOnly) {
  const struct {
    const char* data;
    bool fail;  // Reads fail once the data is taken; otherwise it ends.
    const char* want;
  } cases[] = {
      {"[VKEY 01]\nKEN=12\n[VKEY 02]\nKEN=3", false,
       "[VKEY 01]\nKEN=12\n[VKEY 02]\nKEN=3"},
      {"[VKEY 01]\nKEN=12\n[VKEY 02]\nKEN=3", true,
       "[VKEY 01]\nKEN=12\n[VKEY 02]\n"},
      {"[VKEY 01]\nKEN=12\n", true, "[VKEY 01]\nKEN=12\n"},
      {"KEN=12", true, ""},
  };
  for (const auto& c : cases) {
    // A socket stands in for the file: non-blocking with its peer still
    // open, a read past the data fails at once.
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    std::string data = c.data;
    ASSERT_EQ(static_cast<ssize_t>(data.size()),
              ::write(fds[1], data.data(), data.size()));
    if (c.fail) {
      ASSERT_EQ(0, ::fcntl(fds[0], F_SETFL, O_NONBLOCK));
    } else {
      ::close(fds[1]);
      fds[1] = -1;
    }
    EXPECT_EQ(c.want, readKeyText(fds[0])) << c.data << " fail " << c.fail;
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
}

using SimulatorInit = base::TempDirTest;

TEST_F(SimulatorInit, ReadsTheFile) {
  std::string path = write("keys.ini",
                           "[VKEY 01]\nKEN=255\nKRN=1\nSGC=123456\nDKGA=04\n"
                           "TYPE=VUDK\nBASEDATE=1993\n\n[VKEY 02]\nSGC=-5\n");
  Keys want = {Sim(1, 255, 1, 123456, 6, 2, base::FromCivil(1993, 1, 1)),
               Sim(2, 0, 0, -5)};
  EXPECT_EQ(want, simulatorInit(path));
}

TEST_F(SimulatorInit, ReadErrorEndsTheFile) {
  // A directory opens but cannot be read: no sections, no stop.
  EXPECT_EQ(Keys{}, simulatorInit(dir_));
}

TEST_F(SimulatorInit, MissingFileIsFatal) {
  std::string path = dir_ + "/missing.ini";
  std::string pattern = fmt::format(
      "^[0-9]{{4}}/[0-9]{{2}}/[0-9]{{2}} [0-9]{{2}}:[0-9]{{2}}:[0-9]{{2}} "
      "failed to read key file open {}: No such file or directory\n$",
      path);
  // The path holds no regex specials but "." .
  std::string escaped;
  for (char c : pattern) {
    if (c == '.') escaped += '\\';
    escaped += c;
  }
  EXPECT_EXIT(simulatorInit(path), ::testing::ExitedWithCode(1), escaped);
}

}  // namespace
}  // namespace cmd
