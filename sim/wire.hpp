#pragma once
// The module's side of the link, without the system calls: commands taken
// off a byte stream, serial or framed, and replies put into the same form.
// Nothing here grows without bound.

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
// An unfinished serial line silent this long is a client gone: a serial
// line has no hang-up to tell.
inline constexpr std::chrono::milliseconds kSerialGap{1000};

using Clock = std::chrono::steady_clock;

// One command taken off the wire: its text without CRC digits and line
// end, or what came of a refused one.
struct Taken {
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

// Adds `bytes`, received at `now`; returns the bytes dropped of a serial
// line silent for kSerialGap.
std::size_t Feed(Reader& r, std::string_view bytes, Clock::time_point now);

// The next whole command, or nullopt. A bad CRC gives kBadChecksum, a bad
// frame kBadFrame, a serial line over kMaxSerialLine kLineTooLong at once
// (the rest of it skipped).
std::optional<Taken> Take(Reader& r);

// The module's answer to `t`, or the refusal of its wire error.
Outcome Answer(Module& m, const Taken& t);

// The bytes of an unfinished command held (0 between commands).
std::size_t Pending(const Reader& r);

// The reply as it goes out: unchanged on a serial line, else in a network
// frame, after one 0x00 byte when `zero_prefix`.
std::string Encode(Form form, std::string_view reply, bool zero_prefix);

}  // namespace sim
