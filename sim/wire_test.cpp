#include "wire.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sts6/frame.hpp"

namespace sim {
namespace {

using std::chrono::milliseconds;

const Clock::time_point t0{};

// Every command the reader yields for `bytes` fed in one piece.
std::vector<Taken> takeAll(Reader& r, const std::string& bytes,
                           Clock::time_point at = t0) {
  Feed(r, bytes, at);
  std::vector<Taken> out;
  while (std::optional<Taken> t = Take(r))
    out.push_back(*t);
  return out;
}

std::string netFrame(const std::string& cmd) {
  base::Result<std::string> f = sts6::NetFrame(cmd);
  EXPECT_TRUE(f);
  return f ? *f : "";
}

// A frame with a length field and header of our own choosing.
std::string rawFrame(std::size_t len, const std::string& rest) {
  return std::string{static_cast<char>(len >> 8),
                     static_cast<char>(len & 0xFF)} +
         rest;
}

const std::string kHeaderBytes(sts6::kHeader.begin(), sts6::kHeader.end());

TEST(SerialTake, TakesLinesAsTheyComplete) {
  Reader r(Form::Serial);
  // The tools' own serial form, 9 bytes and a carriage return for SM?GL.
  std::string gl = sts6::SerialLine("SM?GL");
  ASSERT_EQ("SM?GL6991\r", gl);
  EXPECT_TRUE(takeAll(r, gl.substr(0, 4)).empty());
  EXPECT_EQ(4u, Pending(r));
  std::vector<Taken> got =
      takeAll(r, gl.substr(4) + sts6::SerialLine("SM?GAN7~") + "SM?K");
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("SM?GL", got[0].text);
  EXPECT_EQ(kOK, got[0].status);
  EXPECT_EQ("SM?GAN7~", got[1].text);
  EXPECT_EQ(4u, Pending(r));
}

TEST(SerialTake, ChecksumRefusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"SM?GL6990\r", "checksum 6990 where 6991 is due"},
      {"SM?GL\r", "checksum M?GL where 3D40 is due"},  // CRC of "S"
      {"123456789bb3d\r", "checksum bb3d where BB3D is due"},
      {"SM\r", "line too short for a checksum"},
      {"\r", "line too short for a checksum"},
  };
  for (const auto& [line, note] : cases) {
    Reader r(Form::Serial);
    std::vector<Taken> got = takeAll(r, line);
    ASSERT_EQ(1u, got.size()) << line;
    EXPECT_EQ(kBadChecksum, got[0].status) << line;
    EXPECT_EQ(line.substr(0, line.size() - 1), got[0].text) << line;
    EXPECT_EQ(note, got[0].note) << line;
  }
}

TEST(SerialTake, OverlongLineIsAnsweredOnceAndSkipped) {
  Reader r(Form::Serial);
  std::string chunk(4096, 'A');
  std::vector<Taken> got;
  for (int i = 0; i < 40; ++i) {  // 160 KiB without a carriage return.
    for (Taken& t : takeAll(r, chunk))
      got.push_back(t);
    EXPECT_LE(Pending(r), kMaxSerialLine + chunk.size());
  }
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(kLineTooLong, got[0].status);
  EXPECT_EQ("serial line longer than 70000 bytes", got[0].note);
  got = takeAll(r, "tail of it\r" + sts6::SerialLine("SM?GL"));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("SM?GL", got[0].text);
  EXPECT_EQ(kOK, got[0].status);
}

TEST(SerialTake, LongestLineIsTaken) {
  Reader r(Form::Serial);
  std::string cmd = "SM?CIH" + std::string(kMaxSerialLine - 11, 'x') + "~";
  std::vector<Taken> got = takeAll(r, sts6::SerialLine(cmd));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(kOK, got[0].status);
  EXPECT_EQ(cmd, got[0].text);

  got = takeAll(r, sts6::SerialLine(cmd + "x"));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(kLineTooLong, got[0].status);
  got = takeAll(r, sts6::SerialLine("SM?GL"));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("SM?GL", got[0].text);
}

// A client that went away in the middle of a line leaves bytes that must
// not spoil the next client's command.
TEST(SerialTake, UnfinishedLineIsDroppedAfterAGap) {
  Reader r(Form::Serial);
  EXPECT_EQ(0u, Feed(r, "SM?KQP", t0));
  EXPECT_EQ(0u, Feed(r, "A1", t0 + kSerialGap));  // Still the same line.
  EXPECT_EQ(8u, Feed(r, sts6::SerialLine("SM?GL"),
                     t0 + 2 * kSerialGap + milliseconds(1)));
  std::optional<Taken> t = Take(r);
  ASSERT_TRUE(t);
  EXPECT_EQ("SM?GL", t->text);
  EXPECT_EQ(kOK, t->status);
}

// The same for a client that went away inside an over-long line: its
// command was answered, and the next client's line is not taken for the
// rest of it (that line would go unanswered).
TEST(SerialTake, OverlongLineIsForgottenAfterAGap) {
  Reader r(Form::Serial);
  std::vector<Taken> got = takeAll(r, std::string(kMaxSerialLine + 1, 'A'));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(kLineTooLong, got[0].status);
  got =
      takeAll(r, sts6::SerialLine("SM?GL"), t0 + kSerialGap + milliseconds(1));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("SM?GL", got[0].text);
  EXPECT_EQ(kOK, got[0].status);
}

TEST(FrameTake, TakesFramesByteByByte) {
  Reader r(Form::Network);
  std::string two = netFrame("SM?GL") + netFrame("SM?KQPA1~");
  std::vector<Taken> got;
  for (char c : two) {
    for (Taken& t : takeAll(r, std::string(1, c)))
      got.push_back(t);
  }
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("SM?GL", got[0].text);
  EXPECT_EQ("SM?KQPA1~", got[1].text);
  EXPECT_EQ(kOK, got[1].status);
  EXPECT_EQ(0u, Pending(r));
}

// Each bad frame is answered, and the frame after it is read as usual; the
// smallest frame there is, an empty command, is taken.
TEST(FrameTake, BadFramesAndResync) {
  const std::string line = "SM?GL6991\r";
  const struct {
    std::string frame;
    int status;
    std::string note;
  } cases[] = {
      {rawFrame(0, ""), kBadFrame, "frame length 0 is below 11"},
      {rawFrame(10, kHeaderBytes + "SM?G"), kBadFrame,
       "frame length 10 is below 11"},
      {rawFrame(11, kHeaderBytes + sts6::WithChecksum("") + "\r"), kOK, ""},
      {rawFrame(16, "ABCDEF" + line), kBadFrame,
       "frame header 414243444546 is not EDF12B00FEED"},
      {rawFrame(16, kHeaderBytes + "SM?GL6991\n"), kBadFrame,
       "frame does not end in a carriage return"},
      {rawFrame(16, kHeaderBytes + "SM?GL6992\r"), kBadChecksum,
       "checksum 6992 where 6991 is due"},
  };
  for (const auto& c : cases) {
    Reader r(Form::Network);
    std::vector<Taken> got = takeAll(r, c.frame + netFrame("SM?GL"));
    ASSERT_EQ(2u, got.size()) << c.note;
    EXPECT_EQ(c.status, got[0].status) << c.note;
    EXPECT_EQ(c.note, got[0].note);
    EXPECT_EQ(kOK, got[1].status) << c.note;
    EXPECT_EQ("SM?GL", got[1].text) << c.note;
  }
}

TEST(FrameTake, LargestFrame) {
  Reader r(Form::Network);
  std::string cmd = "SM?CIH" + std::string(sts6::kMaxNetCommand - 7, 'c') + "~";
  std::vector<Taken> got = takeAll(r, netFrame(cmd));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(cmd, got[0].text);
  EXPECT_EQ(kOK, got[0].status);
}

TEST(EncodeReply, Forms) {
  const std::string reply = "SM!GL00~A811\r";
  EXPECT_EQ(reply, Encode(Form::Serial, reply, true));
  std::string framed = std::string("\x00\x13", 2) + kHeaderBytes + reply;
  EXPECT_EQ(framed, Encode(Form::Network, reply, false));
  EXPECT_EQ(std::string(1, '\0') + framed, Encode(Form::Network, reply, true));
}

}  // namespace
}  // namespace sim
