#include "sts6/frame.hpp"

#include <gtest/gtest.h>

#include "sts6/link_testing.hpp"

namespace sts6 {
namespace {

using testing::Bytes;
using testing::kHead;

TEST(Frame, SerialLines) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"SM?GL", "SM?GL6991\r"},
      {"", "0000\r"},
      {"123456789", "123456789BB3D\r"},
  };
  for (const auto& [cmd, want] : cases) {
    EXPECT_EQ(want, SerialLine(cmd)) << cmd;
    EXPECT_EQ(want.substr(0, want.size() - 1), WithChecksum(cmd)) << cmd;
  }
}

TEST(Frame, SMGLFrameIsLengthHeaderLineAndCR) {
  base::Result<std::string> frame = NetFrame("SM?GL");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(Bytes({0x00, 0x10}) + kHead + "SM?GL6991\r", *frame);
  EXPECT_EQ(18u, frame->size());
  EXPECT_EQ("0010EDF12B00FEED534D3F474C363939310D", Hex(*frame));
}

TEST(Frame, EmptyCommand) {
  base::Result<std::string> frame = NetFrame("");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(Bytes({0x00, 0x0B}) + kHead + "0000\r", *frame);
}

TEST(Frame, LongestCommandFitsExactly) {
  const std::string cmd(kMaxNetCommand, 'A');
  base::Result<std::string> frame = NetFrame(cmd);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(65535u + 2, frame->size());
  EXPECT_EQ(Bytes({0xFF, 0xFF}), frame->substr(0, 2));
  EXPECT_EQ(SerialLine(cmd), frame->substr(8));
}

TEST(Frame, TooLongCommandRefused) {
  // One byte over kMaxNetCommand: 65535 - 6 - 5 = 65524.
  base::Result<std::string> frame = NetFrame(std::string(65525, 'A'));
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ("command too long for a network frame: 65525 bytes",
            frame.error().Text());
}

TEST(Frame, LengthCountsHeaderAndPayload) {
  const std::pair<std::size_t, std::string> cases[] = {
      {0, Bytes({0x00, 0x06})},
      {250, Bytes({0x01, 0x00})},
      {kMaxPayload, Bytes({0xFF, 0xFF})},
  };
  for (const auto& [size, want] : cases) {
    const std::string payload(size, '\x7F');
    const std::string frame = Frame(payload);
    ASSERT_EQ(size + 8, frame.size()) << size;
    EXPECT_EQ(want, frame.substr(0, 2)) << size;
    EXPECT_EQ(kHead, frame.substr(2, 6)) << size;
    EXPECT_EQ(payload, frame.substr(8)) << size;
  }
}

TEST(Frame, OversizePayloadGivesNoFrame) {
  EXPECT_EQ("", Frame(std::string(kMaxPayload + 1, 'A')));
}

TEST(Hex, UpperCaseNoSeparators) {
  EXPECT_EQ("", Hex(""));
  EXPECT_EQ("00FF7F80", Hex(Bytes({0x00, 0xFF, 0x7F, 0x80})));
  EXPECT_EQ("534D3F", Hex("SM?"));
}

}  // namespace
}  // namespace sts6
