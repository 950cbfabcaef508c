// smsim's side of the wire: a byte stream cut into runs as the sockets
// deliver it, taken apart into commands in the serial-line form or in
// network frames. The first byte picks the form and the run sizes. A
// command taken as good is exactly the bytes its own encoding gives (so a
// frame has the length it announced and its checksum matches); whatever
// stays held is less than one whole command; replies encode to frames of
// the length they announce.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "sts6/frame.hpp"
#include "wire.hpp"

namespace {

// `fed` is everything fed so far, so a command's bytes are found there
// without copying the reader's buffer.
void takeAll(sim::Reader& r, std::string_view fed) {
  for (;;) {
    const std::size_t from = fed.size() - sim::Pending(r);
    const bool skipping = r.skipping;
    const std::optional<sim::Taken> t = sim::Take(r);
    if (!t) break;
    FUZZ_CHECK(t->status == sim::kOK || !t->note.empty());
    if (t->status != sim::kOK) continue;
    std::string_view used =
        fed.substr(from, fed.size() - sim::Pending(r) - from);
    if (skipping) {
      // The rest of an over-long line goes first, up to its carriage return.
      const std::size_t cr = used.find('\r');
      FUZZ_CHECK(cr != std::string_view::npos);
      used.remove_prefix(cr + 1);
    }
    if (r.form == sim::Form::Serial) {
      FUZZ_CHECK(used == sts6::SerialLine(t->text));
    } else {
      FUZZ_CHECK(used == sts6::Frame(sts6::SerialLine(t->text)));
    }
  }
  if (r.form == sim::Form::Serial) {
    FUZZ_CHECK(r.buf.find('\r') == std::string::npos);
    FUZZ_CHECK(sim::Pending(r) <= sim::kMaxSerialLine);
  } else {
    const std::size_t held = sim::Pending(r);
    FUZZ_CHECK(held < 2 ||
               held < 2 + static_cast<unsigned char>(r.buf[0]) * 256u +
                          static_cast<unsigned char>(r.buf[1]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view all = fuzz::Text(data + 1, size - 1);
  std::string_view stream = all;
  sim::Reader r(mode & 1 ? sim::Form::Serial : sim::Form::Network);
  const std::size_t run = 1 + (mode >> 1);  // 1 to 128 bytes a read.
  sim::Clock::time_point now{};
  while (!stream.empty()) {
    const std::string_view bytes = stream.substr(0, run);
    stream.remove_prefix(bytes.size());
    // A long pause before every run whose first byte is DEL.
    if (bytes[0] == '\x7f') now += 2 * sim::kSerialGap;
    sim::Feed(r, bytes, now);
    takeAll(r, all.substr(0, all.size() - stream.size()));
  }

  const std::string reply = std::string(fuzz::Text(data, size).substr(0, 300));
  const std::string frame = sim::Encode(sim::Form::Network, reply, mode & 2);
  const std::size_t zero = mode & 2 ? 1 : 0;
  FUZZ_CHECK(frame.size() == zero + 8 + reply.size());
  FUZZ_CHECK(static_cast<unsigned char>(frame[zero]) * 256u +
                 static_cast<unsigned char>(frame[zero + 1]) ==
             6 + reply.size());
  FUZZ_CHECK(frame.ends_with(reply));
  FUZZ_CHECK(sim::Encode(sim::Form::Serial, reply, mode & 2) == reply);
  return 0;
}
