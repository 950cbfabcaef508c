#pragma once
// The module's command checksum: CRC-16/ARC (polynomial 0x8005, reflected,
// initial value 0, no final XOR), computed by table.

#include <cstdint>
#include <string_view>

namespace crc16 {

// The CRC of `data`. "123456789" gives 0xBB3D, the empty text 0x0000.
std::uint16_t ChecksumSTS(std::string_view data);

}  // namespace crc16
