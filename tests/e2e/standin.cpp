#include "standin.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing.hpp"
#include "crc16/crc16.hpp"
#include "sim/listen.hpp"
#include "sim/module.hpp"
#include "sts6/frame.hpp"
#include "tests/support/net.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The id the stand-in's replies carry when no command is named: the tools
// read a reply's status and fields, not its id.
constexpr std::string_view kAnyID = "ABCDE";

// A reply status given as its two digits ("05").
int statusNumber(const std::string& status) {
  if (status.size() != 2 ||
      !std::isdigit(static_cast<unsigned char>(status[0])) ||
      !std::isdigit(static_cast<unsigned char>(status[1]))) {
    ADD_FAILURE() << "a reply status is two digits, not \"" << status << '"';
    return 99;
  }
  return (status[0] - '0') * 10 + (status[1] - '0');
}

std::string crcText(std::string_view text) {
  return fmt::format("{:04X}", crc16::ChecksumSTS(text));
}

// Pty: bytes still waiting to be read on the slave side, -1 on failure.
int pendingOnSlave(int slave_fd) {
  int n = 0;
  return ::ioctl(slave_fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

const char* LinkName(Link link) {
  switch (link) {
    case Link::Unix:
      return "Unix";
    case Link::Tcp:
      return "Tcp";
    case Link::Pty:
      return "Pty";
  }
  return "Unknown";
}

void PrintTo(Link link, std::ostream* os) {
  *os << LinkName(link);
}

std::string OkReply(const std::vector<std::string>& fields) {
  return sim::Reply(kAnyID, sim::kOK, fields);
}

std::string StatusReply(const std::string& status) {
  return sim::Reply(kAnyID, statusNumber(status));
}

// The stand-in's thread owns every descriptor but `wake` from start to
// join; the test's thread only reads the record under `mu`.
struct StandIn::Impl {
  Link link;
  Script script;
  std::string device;
  std::optional<base::TempDir> dir;  // Unix, Pty: the socket or the link.
  int listen_fd = -1;                // Unix, Tcp.
  sim::Pty pty;   // The slave is held so the master never sees a hang-up.
  int wake = -1;  // eventfd: written once, to stop.
  std::atomic<bool> stopping{false};
  std::thread thread;

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<Received> commands;
  std::size_t clients = 0;

  bool setUp();
  void serve();
  void serveNetwork();
  void servePty();
  // Waits until `fd` is ready for `events` or the stand-in is stopping;
  // false when stopping.
  bool await(int fd, short events);
  // Reads once from `fd` into `buf`; false on end of input, an error, or
  // stopping.
  bool readSome(int fd, std::string& buf);
  // Reads until `buf` holds `n` bytes; false as readSome.
  bool fill(int fd, std::string& buf, size_t n);
  bool writeAll(int fd, std::string_view data, bool socket);
  // Writes the answer's `again`, if any, after its pause.
  bool sendAgain(int fd, const Answer& a, bool socket);
  // Checks and records one command; returns the script's answer.
  Answer take(std::string text, std::string crc, std::string raw);
};

bool StandIn::Impl::setUp() {
  wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ADD_FAILURE() << "eventfd: " << std::strerror(errno);
    return false;
  }
  if (link != Link::Tcp) {
    // A socket path must fit in sun_path (108 bytes); a long TMPDIR falls
    // back to /tmp.
    std::string root = base::TempRoot();
    dir.emplace(root.size() > 80 ? "/tmp" : root);
    if (dir->path.empty()) return false;
  }
  if (link == Link::Pty) {
    base::Result<sim::Pty> p = sim::OpenPty(dir->path + "/pty");
    if (!p) {
      ADD_FAILURE() << p.error().Text();
      return false;
    }
    pty = *p;
    device = pty.slave_path;
    return true;
  }
  base::Result<sim::Listener> l = link == Link::Unix
                                      ? sim::ListenUnix(dir->path + "/s")
                                      : sim::ListenTcp({"127.0.0.1", 0});
  if (!l) {
    ADD_FAILURE() << l.error().Text();
    return false;
  }
  listen_fd = l->fd;
  // The label is "unix PATH" or "tcp 127.0.0.1:PORT".
  device = l->label.substr(l->label.find(' ') + 1);
  return true;
}

bool StandIn::Impl::await(int fd, short events) {
  pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
  while (!stopping.load()) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return false;
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
  return false;
}

bool StandIn::Impl::readSome(int fd, std::string& buf) {
  for (;;) {
    if (!await(fd, POLLIN)) return false;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

bool StandIn::Impl::fill(int fd, std::string& buf, size_t n) {
  while (buf.size() < n) {
    if (!readSome(fd, buf)) return false;
  }
  return true;
}

bool StandIn::Impl::writeAll(int fd, std::string_view data, bool socket) {
  while (!data.empty()) {
    if (!await(fd, POLLOUT)) return false;
    ssize_t n = socket ? ::send(fd, data.data(), data.size(), MSG_NOSIGNAL)
                       : ::write(fd, data.data(), data.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool StandIn::Impl::sendAgain(int fd, const Answer& a, bool socket) {
  if (a.again.empty()) return true;
  std::this_thread::sleep_for(a.pause);
  const bool framed = socket && !a.raw;
  return writeAll(fd, framed ? sts6::Frame(a.again) : a.again, socket);
}

Answer StandIn::Impl::take(std::string text, std::string crc, std::string raw) {
  EXPECT_EQ(crcText(text), crc) << "checksum of command " << text;
  {
    std::lock_guard<std::mutex> lock(mu);
    commands.push_back(Received{text, std::move(raw), Clock::now()});
  }
  changed.notify_all();
  return script ? script(text) : Answer{};
}

void StandIn::Impl::serveNetwork() {
  while (await(listen_fd, POLLIN)) {
    // Taken and counted under the lock that Clients() holds while it looks
    // at the queue: a connection is always either queued or counted.
    int client = -1;
    {
      std::lock_guard<std::mutex> lock(mu);
      client =
          ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) ++clients;
    }
    if (client < 0) continue;
    changed.notify_all();
    std::string buf;
    for (;;) {
      if (buf.empty() && !readSome(client, buf)) break;  // Client done.
      if (!fill(client, buf, 2)) {
        if (!stopping) ADD_FAILURE() << "connection closed inside a length";
        break;
      }
      size_t len = static_cast<unsigned char>(buf[0]) * 256u +
                   static_cast<unsigned char>(buf[1]);
      if (!fill(client, buf, 2 + len)) {
        if (!stopping)
          ADD_FAILURE() << "connection closed inside a frame of length " << len
                        << ": " << sts6::Hex(buf);
        break;
      }
      std::string raw = buf.substr(0, 2 + len);
      buf.erase(0, 2 + len);
      std::string header(sts6::kHeader.begin(), sts6::kHeader.end());
      if (len < 6 + 5 || raw.compare(2, 6, header) != 0 || raw.back() != '\r') {
        ADD_FAILURE() << "malformed command frame " << sts6::Hex(raw);
        break;
      }
      std::string line = raw.substr(8, len - 6 - 1);
      Answer a = take(line.substr(0, line.size() - 4),
                      line.substr(line.size() - 4), raw);
      std::string out = a.raw ? a.bytes : sts6::Frame(a.bytes);
      if (!writeAll(client, out, true) || !sendAgain(client, a, true) ||
          a.hangup) {
        break;
      }
    }
    ::close(client);
  }
}

void StandIn::Impl::servePty() {
  std::string buf;
  for (;;) {
    size_t cr = buf.find('\r');
    if (cr == std::string::npos) {
      if (!readSome(pty.master, buf)) return;
      continue;
    }
    std::string raw = buf.substr(0, cr + 1);
    buf.erase(0, cr + 1);
    if (cr < 4) {
      ADD_FAILURE() << "command line too short for its checksum: "
                    << sts6::Hex(raw);
      continue;
    }
    Answer a = take(raw.substr(0, cr - 4), raw.substr(cr - 4, 4), raw);
    if (!writeAll(pty.master, a.bytes, false) ||
        !sendAgain(pty.master, a, false)) {
      return;
    }
  }
}

void StandIn::Impl::serve() {
  if (link == Link::Pty) {
    servePty();
  } else {
    serveNetwork();
  }
}

StandIn::StandIn(Link link, Script script) : impl_(std::make_unique<Impl>()) {
  impl_->link = link;
  impl_->script = std::move(script);
  if (impl_->setUp()) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
  }
}

StandIn::~StandIn() {
  impl_->stopping.store(true);
  if (impl_->wake >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(impl_->wake, &one, sizeof one);
    (void)ignored;
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  for (int fd : {impl_->listen_fd, impl_->wake}) {
    if (fd >= 0) ::close(fd);
  }
  sim::ClosePty(impl_->pty);
}

std::string StandIn::Device() const {
  return impl_->device;
}

std::string StandIn::Settings(const std::string& extra) const {
  std::string quoted;
  for (char c : impl_->device) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::string s = "device = \"" + quoted + "\"\n" + extra;
  if (!extra.empty() && extra.back() != '\n') s += '\n';
  return s;
}

void StandIn::Unasked(const std::string& bytes) const {
  ASSERT_EQ(Link::Pty, impl_->link) << "unasked bytes need a pseudo-terminal";
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(impl_->pty.master, rest.data(), rest.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    ASSERT_GT(n, 0) << "write unasked bytes: " << std::strerror(errno);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // They pass the line discipline a moment after the write.
  support::Eventually(
      [&] {
        return pendingOnSlave(impl_->pty.slave) >=
               static_cast<int>(bytes.size());
      },
      std::chrono::seconds(5));
  ASSERT_EQ(static_cast<int>(bytes.size()), pendingOnSlave(impl_->pty.slave));
}

std::vector<Received> StandIn::Commands() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->commands;
}

std::vector<std::string> StandIn::Texts() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<std::string> texts;
  for (const Received& r : impl_->commands)
    texts.push_back(r.text);
  return texts;
}

bool StandIn::WaitForCommands(std::size_t n,
                              std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->changed.wait_for(lock, limit,
                                 [&] { return impl_->commands.size() >= n; });
}

std::size_t StandIn::Clients() const {
  // A connection is complete for the tool once it is queued, before the
  // stand-in accepts it; a readable listening socket means one is waiting.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  std::unique_lock<std::mutex> lock(impl_->mu);
  while (impl_->listen_fd >= 0 && Clock::now() < deadline) {
    pollfd p{impl_->listen_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    impl_->changed.wait_for(lock, std::chrono::milliseconds(10));
  }
  return impl_->clients;
}

std::string ModuleReply(const std::string& cmd, const std::string& status,
                        const std::vector<std::string>& fields) {
  return sim::Reply(sim::ReplyID(cmd), statusNumber(status), fields);
}

}  // namespace e2e
