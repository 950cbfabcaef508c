// The module link's reply readers as Query uses them: the input is a byte
// stream from the module, delivered in runs over a socket to the buffered
// reader, and read reply by reply as Query reads them (Send, then Recv:
// netRecv for network frames, devRecv for serial lines). Query itself
// would refuse the stream, queued before each command. The first byte picks the
// form and the run size. Each reply the link returns is exactly the payload of
// the frame, with the length that frame announced (after a lone leading
// zero byte, skipped), or exactly the serial line up to and including its
// carriage return; nothing of the next reply is taken. Replies the stream
// holds only in part are not read: the link ends the process on those by
// design.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "check.hpp"
#include "sts6/connect.hpp"
#include "sts6/link_internal.hpp"

namespace {

// The next network reply of `s` from `at`: its payload and the bytes it
// takes, or nullopt when the stream ends inside it or its length is below
// the header's six bytes.
struct Expected {
  std::string_view reply;
  std::size_t used;
};

std::optional<Expected> nextFrame(std::string_view s) {
  if (s.size() < 2) return std::nullopt;
  std::size_t lenAt = 0;
  if (s[0] == '\0' && s[1] == '\0') lenAt = 1;
  if (s.size() < lenAt + 2) return std::nullopt;
  const std::size_t len = static_cast<unsigned char>(s[lenAt]) * 256u +
                          static_cast<unsigned char>(s[lenAt + 1]);
  if (len < 6 || s.size() < lenAt + 2 + len) return std::nullopt;
  return Expected{s.substr(lenAt + 8, len - 6), lenAt + 2 + len};
}

std::optional<Expected> nextLine(std::string_view s) {
  const std::size_t cr = s.find('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  return Expected{s.substr(0, cr + 1), cr + 1};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const bool serial = data[0] & 1;
  const std::string_view stream = fuzz::Text(data + 1, size - 1);
  // 1 to 4065 bytes a packet, but no more than 64 packets (longer ones for
  // a stream over 64 of them): each costs a system call on both ends, and
  // the cuts still fall anywhere in a frame.
  const std::size_t run =
      std::max<std::size_t>(1 + (data[0] >> 1) * 32, (stream.size() + 63) / 64);

  // The module's end sends the stream one run per packet, so that the
  // reader gets it in those runs, then closes its sending side. The
  // packets are queued before the link reads, without a thread, as far as
  // the socket holds them; a thread sends the rest while the link reads.
  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0);
  // Commands the link sends are not read: they fail at once instead of
  // filling the socket.
  ::shutdown(fds[1], SHUT_RD);
  auto sendFrom = [&](std::size_t at, int flags) {
    for (; at < stream.size(); at += run) {
      const std::string_view part = stream.substr(at, run);
      if (::send(fds[1], part.data(), part.size(), MSG_NOSIGNAL | flags) < 0) {
        return at;
      }
    }
    ::shutdown(fds[1], SHUT_WR);
    return stream.size();
  };
  std::thread module;
  if (const std::size_t queued = sendFrom(0, MSG_DONTWAIT);
      queued < stream.size()) {
    FUZZ_CHECK(errno == EAGAIN || errno == EWOULDBLOCK);
    module = std::thread([&, queued] { sendFrom(queued, 0); });
  }
  sts6::link = sts6::openLink(
      serial ? sts6::Mode::kSerial : sts6::Mode::kNetwork, fds[0]);

  std::string_view rest = stream;
  for (;;) {
    const std::optional<Expected> want =
        serial ? nextLine(rest) : nextFrame(rest);
    if (!want) break;
    (void)sts6::Send("SM?KQPA1~");
    FUZZ_CHECK(sts6::Recv() == want->reply);
    rest.remove_prefix(want->used);
  }
  ::close(fds[0]);
  if (module.joinable()) module.join();
  ::close(fds[1]);
  sts6::link = sts6::Link{};
  return 0;
}
