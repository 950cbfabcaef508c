#include "solicit/solicit.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/testing.hpp"
#include "sts6/link_testing.hpp"

namespace solicit {
namespace {

// An armored block around `body`, in lines of 64 bytes.
std::string armored(const std::string& body) {
  std::string text = "--STS:PUBLIC.KEY BEGINS--\r\n";
  for (std::size_t at = 0; at < body.size(); at += 64)
    text += body.substr(at, 64) + "\r\n";
  return text + "--STS:PUBLIC.KEY ENDS--\r\n";
}

TEST(KeyField, WholeOrRefused) {
  const std::string field = "too long for a field: ";
  const std::string frame = "too long for a network frame: ";
  const struct {
    const char* name;
    std::string text;
    bool network;
    std::string want;  // The field, or the error's text.
    bool ok;
  } cases[] = {
      {"short key", armored("MIIB a\tb~c"), false, "PMIIB abc", true},
      {"no begin line", "MIIB\n", true, "P", true},
      {"longest field", armored(std::string(65534, 'k')), false,
       "P" + std::string(65534, 'k'), true},
      // Dropped characters do not count.
      {"longest field after encoding",
       armored(std::string(65534, 'k') + "\x7F~\xC3\xA9"), false,
       "P" + std::string(65534, 'k'), true},
      {"one over", armored(std::string(65535, 'k')), false,
       field + "65535 characters after encoding, at most 65534", false},
      // A frame holds "SM?KC", the field and "~": 65,524 bytes.
      {"longest in a frame", armored(std::string(65517, 'k')), true,
       "P" + std::string(65517, 'k'), true},
      {"one over a frame", armored(std::string(65518, 'k')), true,
       frame + "65518 characters after encoding, at most 65517", false},
  };
  for (const auto& c : cases) {
    base::Result<std::string> got = keyField(c.text, c.network);
    ASSERT_EQ(c.ok, got.has_value()) << c.name;
    EXPECT_EQ(c.want, got ? *got : got.error().Text()) << c.name;
  }
}

// A command held back (the module had sent something unasked) goes out
// never, and the tool says why instead of showing an empty reply.
using HeldBack = sts6::testing::LinkTest;

TEST_F(HeldBack, SaysWhy) {
  base::TempDir dir;
  const std::string file = dir.Write("pk.txt", armored("MIIB"));
  UseNetwork();
  sts6::testing::PeerWrite(peer, "stray\r");
  base::Result<std::string> got = keysReq(file);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(
      "error can't create the request: out of step with the module: it sent "
      "\"stray\\r\" unasked",
      got.error().Text());
  EXPECT_EQ("", sts6::testing::PeerPending(peer));
}

}  // namespace
}  // namespace solicit
