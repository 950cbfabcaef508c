#include "sts6/command.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sts6/frame.hpp"
#include "sts6/query.hpp"

namespace sts6 {
namespace {

// The fixed bytes are what goes out with every argument empty.
TEST(Command, FixedIsTheFormWithEmptyArguments) {
  const std::pair<const Command*, std::string_view> cases[] = {
      {&kSlotList, "GL"}, {&kSlotQuery, "KQ"}, {&kKeyQuery, "GA"},
      {&kRequest, "KC"},  {&kReserve, "KR"},   {&kLoad, "KL"},
      {&kFinish, "KF"},   {&kCredit, "CI"}};
  ASSERT_EQ(std::size(cases), std::size(kCommands));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Command& c = *cases[i].first;
    EXPECT_EQ(&c, kCommands[i]) << c.form;
    EXPECT_EQ(cases[i].second, c.Code()) << c.form;
    const std::vector<std::string> empty(c.form == kLoad.form       ? 2
                                         : c.form == kSlotList.form ? 0
                                                                    : 1);
    EXPECT_EQ(FormatCommand(c.form, empty).size(), c.fixed) << c.form;
  }
  EXPECT_EQ(7u, kLoad.fixed);
  EXPECT_EQ(5u, kSlotList.fixed);
}

// An argument of FrameRoom's bytes makes a frame whose length field is at
// its most, 65,535; one byte more makes no frame.
TEST(FrameRoom, ArgumentThatFillsTheFrame) {
  for (const Command* c : kCommands) {
    if (c->fixed == c->form.size()) continue;  // No argument.
    const std::size_t room = FrameRoom(c->fixed);
    std::vector<std::string> args(c->form == kLoad.form ? 2 : 1);
    args.back() = std::string(room, 'A');
    base::Result<std::string> frame = NetFrame(FormatCommand(c->form, args));
    ASSERT_TRUE(frame) << c->form;
    EXPECT_EQ(2u + 65535u, frame->size()) << c->form;
    args.back() += 'A';
    base::Result<void> over = FitsFrame(FormatCommand(c->form, args));
    ASSERT_FALSE(over) << c->form;
    EXPECT_EQ(fmt::format("command too long for a network frame: {} bytes",
                          c->fixed + room + 1),
              over.error().Text());
  }
  EXPECT_EQ(0u, FrameRoom(kMaxNetCommand));
  EXPECT_EQ(0u, FrameRoom(kMaxNetCommand + 1));
}

}  // namespace
}  // namespace sts6
