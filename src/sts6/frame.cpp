#include "sts6/frame.hpp"

#include "crc16/crc16.hpp"

namespace sts6 {

namespace {

// Appends the CRC of `cmd` in four upper-case hex digits.
void appendChecksum(std::string& out, std::string_view cmd) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint16_t crc = crc16::ChecksumSTS(cmd);
  const char digits[4] = {kDigits[crc >> 12], kDigits[(crc >> 8) & 0xF],
                          kDigits[(crc >> 4) & 0xF], kDigits[crc & 0xF]};
  out.append(digits, sizeof digits);
}

// Appends the two length bytes of a frame whose payload is `size` bytes
// (at most kMaxPayload), and the header.
void appendFrameHead(std::string& out, std::size_t size) {
  const std::size_t len = size + kHeader.size();
  out += static_cast<char>((len >> 8) & 0xFF);
  out += static_cast<char>(len & 0xFF);
  out.append(reinterpret_cast<const char*>(kHeader.data()), kHeader.size());
}

}  // namespace

std::string WithChecksum(std::string_view cmd) {
  std::string line;
  line.reserve(cmd.size() + 4);
  line += cmd;
  appendChecksum(line, cmd);
  return line;
}

std::string SerialLine(std::string_view cmd) {
  std::string line;
  line.reserve(cmd.size() + 5);
  line += cmd;
  appendChecksum(line, cmd);
  line += '\r';
  return line;
}

std::string Frame(std::string_view payload) {
  // A length that wrapped would desynchronise the peer: send nothing.
  if (payload.size() > kMaxPayload) return "";
  std::string frame;
  frame.reserve(2 + kHeader.size() + payload.size());
  appendFrameHead(frame, payload.size());
  frame += payload;
  return frame;
}

base::Result<std::string> NetFrame(std::string_view cmd) {
  if (cmd.size() > kMaxNetCommand) {
    return std::unexpected(base::Errorf(
        "command too long for a network frame: {} bytes", cmd.size()));
  }
  // Frame(SerialLine(cmd)), made in one piece: every command goes this way.
  std::string frame;
  frame.reserve(2 + kHeader.size() + cmd.size() + 5);
  appendFrameHead(frame, cmd.size() + 5);
  frame += cmd;
  appendChecksum(frame, cmd);
  frame += '\r';
  return frame;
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
