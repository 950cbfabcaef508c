#include "sts6/frame.hpp"

#include <algorithm>
#include <utility>

#include "crc16/crc16.hpp"

namespace sts6 {

namespace {

// The CRC of `cmd` in four upper-case hex digits at `out`; returns the end.
char* putChecksum(char* out, std::string_view cmd) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint16_t crc = crc16::ChecksumSTS(cmd);
  *out++ = kDigits[crc >> 12];
  *out++ = kDigits[(crc >> 8) & 0xF];
  *out++ = kDigits[(crc >> 4) & 0xF];
  *out++ = kDigits[crc & 0xF];
  return out;
}

// The two length bytes of a frame whose payload is `size` bytes (at most
// kMaxPayload), and the header, at `out`; returns the end.
char* putFrameHead(char* out, std::size_t size) {
  const std::size_t len = size + kHeader.size();
  *out++ = static_cast<char>((len >> 8) & 0xFF);
  *out++ = static_cast<char>(len & 0xFF);
  return std::copy(kHeader.begin(), kHeader.end(), out);
}

// `cmd` with its CRC digits, and a carriage return when `cr`, at `out`.
char* putLine(char* out, std::string_view cmd, bool cr) {
  out = putChecksum(std::copy(cmd.begin(), cmd.end(), out), cmd);
  if (cr) *out++ = '\r';
  return out;
}

}  // namespace

// Each text is sized once and written in place: every command goes
// through one of these.

std::string WithChecksum(std::string_view cmd) {
  std::string line(cmd.size() + 4, '\0');
  putLine(line.data(), cmd, false);
  return line;
}

std::string SerialLine(std::string_view cmd) {
  std::string line(cmd.size() + 5, '\0');
  putLine(line.data(), cmd, true);
  return line;
}

std::string Frame(std::string_view payload) {
  // A length that wrapped would desynchronise the peer: send nothing.
  if (payload.size() > kMaxPayload) return "";
  std::string frame(2 + kHeader.size() + payload.size(), '\0');
  std::copy(payload.begin(), payload.end(),
            putFrameHead(frame.data(), payload.size()));
  return frame;
}

base::Result<void> FitsFrame(std::string_view cmd) {
  if (cmd.size() > FrameRoom(0)) {
    return std::unexpected(base::Errorf(
        "command too long for a network frame: {} bytes", cmd.size()));
  }
  return {};
}

base::Result<std::string> NetFrame(std::string_view cmd) {
  if (base::Result<void> fits = FitsFrame(cmd); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  // Frame(SerialLine(cmd)), made in one piece.
  std::string frame(2 + kHeader.size() + cmd.size() + 5, '\0');
  putLine(putFrameHead(frame.data(), cmd.size() + 5), cmd, true);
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
