#pragma once
// The table-driven steps behind ChecksumSTS, exposed for tests.

#include <array>
#include <cstdint>
#include <string_view>

namespace crc16 {

using Table = std::array<std::uint16_t, 256>;

// Bit i of `input` becomes bit 15 - i.
std::uint16_t bitReverse(std::uint16_t input);
// The reflected table for `poly` (0x8005 gives entry 1 = 0xC0C1).
Table makeTableReverse(std::uint16_t poly);
// Runs `p` through the table, starting from bitReverse(crc).
std::uint16_t crcReverse(std::uint16_t crc, const Table& tab,
                         std::string_view p);

}  // namespace crc16
