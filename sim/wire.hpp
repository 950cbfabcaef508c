#pragma once
// The module's side of the link, without the system calls: commands taken
// off a byte stream in the serial-line form or in network frames, their
// CRC checked, and replies put into the same form. Nothing here grows
// without bound.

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
// A serial line left unfinished this long belongs to a client that has
// gone, since a serial line has no hang-up to tell.
inline constexpr std::chrono::milliseconds kSerialGap{1000};

using Clock = std::chrono::steady_clock;

// One command taken off the wire.
struct Taken {
  // The command text, CRC digits and line end taken off; for a refused
  // one, what came of it, for the reply's ID.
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

// Adds `bytes`, received at `now`. Returns how many bytes of a serial line
// silent for kSerialGap were dropped, so that the new bytes start a line.
std::size_t Feed(Reader& r, std::string_view bytes, Clock::time_point now);

// Takes the next whole command off the front, or nullopt until one is
// complete. A bad CRC gives kBadChecksum, a bad network frame kBadFrame, a
// serial line over kMaxSerialLine kLineTooLong at once, and the rest of
// that line is skipped.
std::optional<Taken> Take(Reader& r);

// The module's answer to `t`, or the refusal of its wire error.
Outcome Answer(Module& m, const Taken& t);

// The bytes of an unfinished command held (0 between commands).
std::size_t Pending(const Reader& r);

// The reply as it goes out: unchanged on a serial line, else in a network
// frame, after one 0x00 byte when `zero_prefix`.
std::string Encode(Form form, std::string_view reply, bool zero_prefix);

}  // namespace sim
