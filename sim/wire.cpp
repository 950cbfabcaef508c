#include "wire.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "sts6/frame.hpp"

namespace sim {

namespace {

constexpr std::size_t kHeaderSize = sts6::kHeader.size();
// The smallest frame length: header, CRC digits and the carriage return.
inline constexpr std::size_t kMinFrame = kHeaderSize + sts6::kCrcDigits + 1;

Taken checkLine(std::string line) {
  if (line.size() < sts6::kCrcDigits) {
    return Taken{std::move(line), kBadChecksum,
                 "line too short for a checksum"};
  }
  std::string text = line.substr(0, line.size() - sts6::kCrcDigits);
  std::string want = sts6::WithChecksum(text);
  if (want != line) {
    std::string note =
        fmt::format("checksum {} where {} is due", line.substr(text.size()),
                    want.substr(text.size()));
    return Taken{std::move(line), kBadChecksum, std::move(note)};
  }
  return Taken{std::move(text), kOK, ""};
}

std::optional<Taken> takeSerial(Reader& r) {
  if (r.skipping) {
    std::size_t cr = r.buf.find('\r');
    if (cr == std::string::npos) {
      r.buf.clear();
      return std::nullopt;
    }
    r.buf.erase(0, cr + 1);
    r.skipping = false;
  }
  std::size_t cr = r.buf.find('\r');
  std::size_t len = cr == std::string::npos ? r.buf.size() : cr;
  // Without a carriage return, len counts what has come so far, so an over-long line is refused
  // before it ends: 70000 bytes pass, 70001 do not.
  if (len > kMaxSerialLine) {
    Taken t{r.buf.substr(0, 16), kLineTooLong,
            fmt::format("serial line longer than {} bytes", kMaxSerialLine)};
    r.buf.erase(0, cr == std::string::npos ? r.buf.size() : cr + 1);
    r.skipping = cr == std::string::npos;
    return t;
  }
  if (cr == std::string::npos) return std::nullopt;
  std::string line = r.buf.substr(0, cr);
  r.buf.erase(0, cr + 1);
  return checkLine(std::move(line));
}

std::optional<Taken> takeFrame(Reader& r) {
  if (r.buf.size() < 2) return std::nullopt;
  std::size_t len = static_cast<unsigned char>(r.buf[0]) * 256u +
                    static_cast<unsigned char>(r.buf[1]);
  if (r.buf.size() < 2 + len) return std::nullopt;
  std::string frame = r.buf.substr(2, len);
  r.buf.erase(0, 2 + len);
  if (len < kMinFrame) {
    return Taken{frame.size() > kHeaderSize ? frame.substr(kHeaderSize) : "",
                 kBadFrame,
                 fmt::format("frame length {} is below {}", len, kMinFrame)};
  }
  std::string payload = frame.substr(kHeaderSize);
  bool closed = payload.back() == '\r';
  if (closed) payload.pop_back();
  if (!std::equal(sts6::kHeader.begin(), sts6::kHeader.end(), frame.begin(),
                  [](unsigned char a, char b) {
                    return a == static_cast<unsigned char>(b);
                  })) {
    return Taken{std::move(payload), kBadFrame,
                 fmt::format("frame header {} is not {}",
                             sts6::Hex(frame.substr(0, kHeaderSize)),
                             sts6::Hex(std::string(sts6::kHeader.begin(),
                                                   sts6::kHeader.end())))};
  }
  if (!closed) {
    return Taken{std::move(payload), kBadFrame,
                 "frame does not end in a carriage return"};
  }
  return checkLine(std::move(payload));
}

}  // namespace

std::size_t Feed(Reader& r, std::string_view bytes, Clock::time_point now) {
  std::size_t dropped = 0;
  // Skipping the rest of an over-long line counts as unfinished too, though
  // nothing of it is held.
  if (r.form == Form::Serial && (!r.buf.empty() || r.skipping) &&
      now - r.last > kSerialGap) {
    dropped = r.buf.size();
    r.buf.clear();
    r.skipping = false;
  }
  r.buf.append(bytes);
  r.last = now;
  return dropped;
}

std::optional<Taken> Take(Reader& r) {
  return r.form == Form::Serial ? takeSerial(r) : takeFrame(r);
}

Outcome Answer(Module& m, const Taken& t) {
  return t.status != kOK ? Refuse(t.text, t.status, t.note) : Handle(m, t.text);
}

std::size_t Pending(const Reader& r) {
  return r.buf.size();
}

std::string Encode(Form form, std::string_view reply, bool zero_prefix) {
  if (form == Form::Serial) return std::string(reply);
  std::string out = zero_prefix ? std::string(1, '\0') : std::string();
  return out + sts6::Frame(reply);
}

}  // namespace sim
