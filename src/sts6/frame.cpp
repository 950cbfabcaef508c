#include "sts6/frame.hpp"

#include <fmt/format.h>

#include "crc16/crc16.hpp"

namespace sts6 {

std::string WithChecksum(std::string_view cmd) {
  std::string line(cmd);
  line += fmt::format("{:04X}", crc16::ChecksumSTS(cmd));
  return line;
}

std::string SerialLine(std::string_view cmd) {
  std::string line = WithChecksum(cmd);
  line += '\r';
  return line;
}

std::string Frame(std::string_view payload) {
  // A length that wrapped would desynchronise the peer: send nothing.
  if (payload.size() > kMaxPayload) return "";
  const std::size_t len = payload.size() + kHeader.size();
  std::string frame;
  frame.reserve(2 + len);
  frame += static_cast<char>((len >> 8) & 0xFF);
  frame += static_cast<char>(len & 0xFF);
  for (unsigned char b : kHeader) {
    frame += static_cast<char>(b);
  }
  frame += payload;
  return frame;
}

base::Result<std::string> NetFrame(std::string_view cmd) {
  if (cmd.size() > kMaxNetCommand) {
    return std::unexpected(base::Errorf(
        "command too long for a network frame: {} bytes", cmd.size()));
  }
  return Frame(SerialLine(cmd));
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace sts6
