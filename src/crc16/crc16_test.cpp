#include "crc16/crc16.hpp"

#include <gtest/gtest.h>

#include "crc16/crc16_internal.hpp"

namespace crc16 {
namespace {

// Known answers: CRC-16/ARC's published check value 0xBB3D for
// "123456789"; nothing and a zero byte leave the register at its start, 0;
// the slot-list command "SM?GL" goes out with 6991; 0xFF, a byte with the
// top bit set, reads the table's last entry.
TEST(ChecksumSTS, KnownAnswers) {
  const std::pair<std::string_view, std::uint16_t> cases[] = {
      {"123456789", 0xBB3D}, {"", 0x0000},
      {"SM?GL", 0x6991},     {std::string_view("\0", 1), 0x0000},
      {"\xff", 0x4040},
  };
  for (const auto& [data, want] : cases) {
    EXPECT_EQ(want, ChecksumSTS(data)) << '"' << data << '"';
  }
}

TEST(ChecksumSTS, MatchesBitwiseDefinition) {
  // CRC-16/ARC bit by bit, against the table-driven version, over every
  // byte value and a few longer runs.
  auto bitwise = [](std::string_view data) {
    std::uint16_t crc = 0;
    for (char c : data) {
      crc ^= static_cast<unsigned char>(c);
      for (int i = 0; i < 8; ++i) {
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                        : static_cast<std::uint16_t>(crc >> 1);
      }
    }
    return crc;
  };
  std::string all;
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(bitwise(one), ChecksumSTS(one)) << b;
    all += one;
  }
  EXPECT_EQ(bitwise(all), ChecksumSTS(all));
  EXPECT_EQ(bitwise(all + all + "SM?KLPslot~Pkey~"),
            ChecksumSTS(all + all + "SM?KLPslot~Pkey~"));
}

TEST(BitReverse, Mirrors) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {0x8005, 0xA001}, {0x0000, 0x0000}, {0xFFFF, 0xFFFF},
      {0x0001, 0x8000}, {0x8000, 0x0001}, {0x1234, 0x2C48},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(want, bitReverse(in)) << in;
    EXPECT_EQ(in, bitReverse(want)) << want;
  }
}

TEST(MakeTableReverse, KnownEntries) {
  const Table tab = makeTableReverse(0x8005);
  EXPECT_EQ(0x0000, tab[0]);
  EXPECT_EQ(0xC0C1, tab[1]);
  EXPECT_EQ(0xA001, tab[128]);
  EXPECT_EQ(0x4040, tab[255]);
}

TEST(CrcReverse, MirrorsStartingValue) {
  const Table tab = makeTableReverse(0x8005);
  // With no data the result is the mirrored starting value.
  EXPECT_EQ(0x8000, crcReverse(0x0001, tab, ""));
  EXPECT_EQ(0xBB3D, crcReverse(0, tab, "123456789"));
  // A starting value continues a checksum: mirror it back first.
  const std::uint16_t head = crcReverse(0, tab, "1234");
  EXPECT_EQ(0xBB3D, crcReverse(bitReverse(head), tab, "56789"));
}

}  // namespace
}  // namespace crc16
