#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "env/env.hpp"
#include "sts6/connect.hpp"
#include "sts6/link_internal.hpp"

namespace sts6 {

base::Result<void> InStep() {
  if (link.mode == Mode::kClosed) return {};
  const std::string_view unasked = pendingBytes(link.reader);
  if (unasked.empty()) return {};
  // The lone zero byte the network link skips before a frame is no reply.
  if (link.mode == Mode::kNetwork && unasked == std::string_view("\0", 1)) {
    return {};
  }
  base::Error err = base::Errorf(
      "out of step with the module: it sent {} unasked", Shown(unasked));
  err.kind = base::ErrorKind::Stopped;
  return std::unexpected(std::move(err));
}

std::chrono::steady_clock::duration graceFor(
    std::chrono::steady_clock::duration longest, double sts_timeout) {
  using std::chrono::steady_clock;
  steady_clock::duration cap = kGraceCap;
  if (sts_timeout > 0) {
    cap = std::min(cap, std::chrono::duration_cast<steady_clock::duration>(
                            std::chrono::duration<double>(sts_timeout)));
  }
  // Past the cap the product could overflow; the cap holds it.
  if (longest >= cap) return cap;
  return std::min<steady_clock::duration>(cap, 2 * longest + kGraceFloor);
}

namespace {

// Waits up to the grace for anything the module still sends; in step when
// nothing comes, or when the link ends (its next use reports that).
base::Result<void> graceInStep() {
  using std::chrono::steady_clock;
  if (link.mode == Mode::kClosed) return {};
  const steady_clock::time_point until =
      steady_clock::now() +
      graceFor(link.longest_reply, env::Config.STSTimeout);
  // The wait is short: without this the timer's slack (50 us by default)
  // would add to it.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // A module's TCP stack may hold its next segment until our last one is
  // acknowledged (Nagle's algorithm), and our stack may delay that for
  // tens of milliseconds: acknowledge now, so that what it owes comes
  // within the grace. A Unix-domain socket refuses the option.
  if (link.mode == Mode::kNetwork) {
    const int on = 1;
    ::setsockopt(link.server, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }
  for (;;) {
    if (base::Result<void> now = InStep(); !now) return now;
    const auto left = until - steady_clock::now();
    if (left <= left.zero()) return {};
    // A sleep this short would overrun by about the scheduler's wake-up
    // time, tens of microseconds: look again instead.
    if (left < kGraceSpin) continue;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
    const timespec ts{static_cast<time_t>(ns.count() / 1000000000),
                      static_cast<long>(ns.count() % 1000000000)};
    pollfd p{link.reader.fd, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, &ts, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    if ((p.revents & POLLIN) == 0) return {};  // Hung up: nothing more comes.
    const std::size_t had = link.reader.end - link.reader.pos;
    if (base::Result<void> then = InStep(); !then) return then;
    // Readable, yet nothing new came: the end of the link, which its next
    // use reports.
    if (link.reader.end - link.reader.pos == had) return {};
  }
}

}  // namespace

base::Result<void> LastInStep() {
  base::Result<void> in_step = graceInStep();
  if (in_step) return {};
  return std::unexpected(
      base::Wrapf(in_step.error(), "after the last command"));
}

}  // namespace sts6
