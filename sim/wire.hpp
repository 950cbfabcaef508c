#pragma once
// The module's side of the link, without the system calls: taking commands
// off a byte stream in the serial-line form (text, four CRC digits, carriage
// return) or in network frames (two big-endian length bytes, six header
// bytes, the line), checking each command's CRC, and putting a reply into
// the same form. Nothing here grows without bound.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "module.hpp"

namespace sim {

enum class Form { Serial, Network };

// The longest serial line taken, CRC digits included, carriage return not.
inline constexpr std::size_t kMaxSerialLine = 70000;
// A serial line left unfinished this long belongs to a client that has gone
// (a serial line has no hang-up to tell); it is dropped when bytes come in
// after such a gap.
inline constexpr std::chrono::milliseconds kSerialGap{1000};

using Clock = std::chrono::steady_clock;

// One command taken off the wire.
struct Taken {
  // The command text, CRC digits and line end taken off; for a refused
  // command (status not 0) the line as it came, without carriage return.
  std::string text;
  int status = kOK;  // 0, or the wire error to answer with.
  std::string note;  // What was wrong, for the log.
};

// The bytes of one connection that do not yet make a whole command.
struct Reader {
  explicit Reader(Form f = Form::Network) : form(f) {}

  Form form;
  std::string buf;
  bool skipping = false;     // Serial: inside an over-long line, up to its CR.
  Clock::time_point last{};  // When the last bytes came.
};

// Adds `bytes`, received at `now`. Returns the number of bytes of an
// unfinished serial line dropped because it had been silent for kSerialGap
// (0 when nothing was dropped); after such a gap the skipping of an
// over-long line ends too, so the new bytes start a new line.
std::size_t Feed(Reader& r, std::string_view bytes, Clock::time_point now);

// Takes the next whole command off the front, or nullopt until one is
// complete. A bad CRC gives kBadChecksum, a network frame too short for a
// line, with another header or without a final carriage return kBadFrame,
// a serial line over kMaxSerialLine kLineTooLong (answered at once; the
// rest of that line, up to its carriage return, is skipped).
std::optional<Taken> Take(Reader& r);

// The reply to a command taken off the wire: the module's answer, or the
// refusal of a wire error. Never fails.
Outcome Answer(Module& m, const Taken& t);

// The bytes of an unfinished command held (0 between commands).
std::size_t Pending(const Reader& r);

// The reply text as it goes out: unchanged on a serial line; in a network
// frame with the standard header, after one 0x00 byte when `zero_prefix`.
std::string Encode(Form form, std::string_view reply, bool zero_prefix);

}  // namespace sim
