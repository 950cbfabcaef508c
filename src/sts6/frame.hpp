#pragma once
// The bytes on the wire, shared by the tools and the module simulator:
// a command line is the text, its CRC in four upper-case hex digits and a
// carriage return; on a network connection it travels in a frame of two
// big-endian length bytes (counting what follows them), six header bytes
// and the line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sts6 {

// ED F1 2B 00 FE ED.
inline constexpr std::array<unsigned char, 6> kHeader = {0xED, 0xF1, 0x2B,
                                                         0x00, 0xFE, 0xED};
// The longest payload a frame can carry (its length field counts the
// header too), and so the longest command text: 65,535 - 6 - 5.
inline constexpr std::size_t kMaxPayload = 65535 - 6;
inline constexpr std::size_t kMaxNetCommand = kMaxPayload - 5;

// The most bytes that may join `used` bytes of command text (a Command's
// fixed bytes, other arguments) in one network frame; 0 when `used` fills
// it. Every weighing of a command against the frame comes here.
constexpr std::size_t FrameRoom(std::size_t used) {
  return used < kMaxNetCommand ? kMaxNetCommand - used : 0;
}

// Nothing when the command text `cmd` fits one network frame; otherwise the
// error "command too long for a network frame: 65525 bytes".
base::Result<void> FitsFrame(std::string_view cmd);

// The CRC's length after a command or reply text: four hex digits.
inline constexpr std::size_t kCrcDigits = 4;

// `cmd` followed by its CRC as four upper-case hex digits (no line end).
std::string WithChecksum(std::string_view cmd);

// The serial-line form: WithChecksum(cmd) and a carriage return.
std::string SerialLine(std::string_view cmd);

// Two length bytes (6 + payload size, big-endian), kHeader, `payload`.
// The payload must be at most kMaxPayload bytes; a longer one gives the
// empty text, no frame rather than one with a wrong length.
std::string Frame(std::string_view payload);

// The network frame of a command: Frame(SerialLine(cmd)); FitsFrame's
// error when `cmd` does not fit, since its length could not be written.
base::Result<std::string> NetFrame(std::string_view cmd);

// Two upper-case hex digits for every byte, no separators: "0D0A" for a
// carriage return and a line feed.
std::string Hex(std::string_view bytes);

}  // namespace sts6
