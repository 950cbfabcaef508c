#include "crc16/crc16.hpp"

#include "crc16/crc16_internal.hpp"

namespace crc16 {

std::uint16_t bitReverse(std::uint16_t input) {
  // Swap halves, then bytes' nibbles, pairs and single bits: every command
  // sent mirrors its starting value once.
  unsigned v = input;
  v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
  v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
  v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
  v = ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
  return static_cast<std::uint16_t>(v);
}

Table makeTableReverse(std::uint16_t poly) {
  const std::uint16_t col = bitReverse(poly);
  Table tab{};
  for (unsigned i = 0; i < tab.size(); ++i) {
    std::uint16_t row = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      row = (row & 1u) ? static_cast<std::uint16_t>((row >> 1) ^ col)
                       : static_cast<std::uint16_t>(row >> 1);
    }
    tab[i] = row;
  }
  return tab;
}

std::uint16_t crcReverse(std::uint16_t crc, const Table& tab,
                         std::string_view p) {
  crc = bitReverse(crc);
  for (char c : p) {
    const unsigned char b = static_cast<unsigned char>(c);
    crc = static_cast<std::uint16_t>(tab[(crc ^ b) & 0xFFu] ^ (crc >> 8));
  }
  return crc;
}

std::uint16_t ChecksumSTS(std::string_view data) {
  // The table depends only on the polynomial: build it once.
  static const Table kTable = makeTableReverse(0x8005);
  return crcReverse(0, kTable, data);
}

}  // namespace crc16
