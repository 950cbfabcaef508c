#pragma once
// Test support for the module link: the link pointed at one end of a
// socketpair, bounded reads and writes on the peer end, standard error
// captured with its log prefixes taken off, and log regexes for death
// tests. Used by the tests only.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing.hpp"
#include "env/env.hpp"
#include "sts6/link_internal.hpp"

namespace sts6::testing {

// The bytes of `list`, as the wire carries them.
inline std::string Bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// The six header bytes of every network frame.
inline const std::string kHead = Bytes({0xED, 0xF1, 0x2B, 0x00, 0xFE, 0xED});

// Makes every read on `fd` give up after ten seconds, so a test that
// waits for bytes that never come fails instead of hanging.
inline void BoundReads(int fd) {
  timeval limit{10, 0};
  ASSERT_EQ(0, ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit));
}

// Writes all of `data` to the peer; fails the test if it cannot.
inline void PeerWrite(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    ASSERT_GT(n, 0) << "peer write failed";
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads exactly `size` bytes, waiting at most five seconds for each
// chunk; returns fewer when they do not come.
inline std::string PeerRead(int fd, std::size_t size) {
  std::string out;
  char buf[4096];
  while (out.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, size - out.size()));
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Whatever is waiting on the peer right now, without waiting.
inline std::string PeerPending(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// The module's side of one exchange, on a thread of its own, so that the
// reply comes only once the command has: waits (five seconds at most for
// each chunk) for one command, a line up to its carriage return or one
// frame, then writes `reply` and, with `hang_up`, shuts its sending side.
class PeerExchange {
 public:
  PeerExchange(int peer, bool framed, std::string reply, bool hang_up = false)
      : thread_([this, peer, framed, reply = std::move(reply), hang_up] {
          command_ = framed ? readFrame(peer) : readLine(peer);
          PeerWrite(peer, reply);
          if (hang_up) ::shutdown(peer, SHUT_WR);
        }) {}
  ~PeerExchange() { Command(); }
  PeerExchange(const PeerExchange&) = delete;
  PeerExchange& operator=(const PeerExchange&) = delete;

  // Waits for the thread; the command's bytes as they came.
  const std::string& Command() {
    if (thread_.joinable()) thread_.join();
    return command_;
  }

 private:
  // The tool sends nothing after the line until it has the reply, so
  // whatever comes may be taken.
  static std::string readLine(int fd) {
    std::string out;
    char buf[4096];
    while (out.empty() || out.back() != '\r') {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  static std::string readFrame(int fd) {
    std::string head = PeerRead(fd, 2);
    if (head.size() < 2) return head;
    const std::size_t len = static_cast<unsigned char>(head[0]) * 256u +
                            static_cast<unsigned char>(head[1]);
    return head + PeerRead(fd, len);
  }

  std::string command_;
  std::thread thread_;
};

// The link over a socketpair: `tool` is the tool's end, `peer` the
// module's. The link and the settings start fresh, and everything is
// closed and forgotten afterwards.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = Link{};
    env::Config = env::Settings{};
    NewPair();
  }
  void TearDown() override {
    closePair();
    link = Link{};
    env::Config = env::Settings{};
  }
  // A fresh socketpair in place of the old one, for a test that goes
  // through several cases; the link must be set up again on it.
  void NewPair() {
    closePair();
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    tool = fds[0];
    peer = fds[1];
    BoundReads(tool);
  }
  // Serial mode uses `tool` as the device, network mode as the server.
  void UseSerial() { link = openLink(Mode::kSerial, tool); }
  void UseNetwork() { link = openLink(Mode::kNetwork, tool); }
  // No more bytes from the module.
  void PeerHangUp() { ::shutdown(peer, SHUT_WR); }

  int tool = -1;
  int peer = -1;

 private:
  void closePair() {
    if (tool >= 0) ::close(tool);
    if (peer >= 0) ::close(peer);
    tool = peer = -1;
  }
};

// Standard error from construction to Take(), log prefixes removed.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Every line with its "YYYY/MM/DD HH:MM:SS " prefix taken off; a line
  // without a well-formed prefix is returned marked "NO PREFIX: ".
  std::string Take() {
    restore();
    std::string raw;
    std::rewind(file_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) {
      raw.append(buf, n);
    }
    std::string out;
    std::size_t start = 0;
    while (start < raw.size()) {
      std::size_t end = raw.find('\n', start);
      end = end == std::string::npos ? raw.size() : end + 1;
      const std::string_view line(raw.data() + start, end - start);
      out += prefixed(line) ? std::string(line.substr(20))
                            : "NO PREFIX: " + std::string(line);
      start = end;
    }
    return out;
  }

 private:
  static bool prefixed(std::string_view line) {
    return base::LogPrefixAt(line) > 0;
  }
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

using base::LogLineRegex;

}  // namespace sts6::testing
