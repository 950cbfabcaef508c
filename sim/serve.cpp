#include "serve.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "journal.hpp"
#include "wire.hpp"

namespace sim {

namespace {

enum class Kind { Unix, Tcp, Pty };

// One listener and its one client. For a pseudo-terminal the client side
// is the master, which is always there.
struct Endpoint {
  Kind kind = Kind::Unix;
  std::string label;  // "unix /run/sm.sock", "tcp 127.0.0.1:5100", "pty LINK"
  std::string link;   // Pty: the link.
  Listener listener;  // Unix and Tcp.
  Pty pty;            // Pty.
  int fd = -1;        // The client: an accepted socket, or the master.
  Reader reader;
  std::string out;                      // Reply bytes not yet written.
  std::size_t cut = std::string::npos;  // Hang up after this many more.
  Clock::time_point due{};              // The reply may go from then on.
  // Pseudo-terminal: when to look for reply bytes nobody read.
  std::optional<Clock::time_point> unread_check;
  std::chrono::system_clock::time_point arrived{};
};

struct Server {
  const Setup& opt;
  Module& module;
  std::vector<Endpoint> eps;
  int journal_fd = -1;
  long replies = 0;
  int signals = -1;                    // The self-pipe's read end.
  std::optional<base::Error> failure;  // Set when the loop cannot go on.
};

// The self-pipe's write end: all the signal handler needs.
int g_signal_pipe = -1;

const char* kindName(Kind k) {
  return k == Kind::Unix ? "unix" : k == Kind::Tcp ? "tcp" : "pty";
}

void removeFiles(const Server& s) {
  for (const Endpoint& e : s.eps) {
    if (e.kind == Kind::Unix) RemoveSocket(e.listener);
    if (e.kind == Kind::Pty) RemoveLink(e.link, e.pty.slave_path);
  }
}

void closeClient(Endpoint& e, std::string_view why) {
  std::size_t pending = Pending(e.reader);
  ::close(e.fd);
  e.fd = -1;
  e.reader = Reader{};
  e.out.clear();
  e.cut = std::string::npos;
  if (pending > 0) {
    base::Logf("{}: {}, {} bytes of an unfinished command dropped", e.label,
               why, pending);
  } else {
    base::Logf("{}: {}", e.label, why);
  }
}

// A serial line cannot be closed from this side: the pseudo-terminal is
// replaced, which hangs up on the client, and the link moves to the new one.
void hangUp(Server& s, Endpoint& e, std::string_view why) {
  if (e.kind != Kind::Pty) return closeClient(e, why);
  base::Result<Pty> next = ReopenPty(e.link);
  if (!next) {
    s.failure = next.error();
    return;
  }
  std::string old = e.pty.slave_path;
  ClosePty(e.pty);
  e.pty = *next;
  e.fd = e.pty.master;
  e.reader = Reader(Form::Serial);
  e.out.clear();
  e.cut = std::string::npos;
  e.unread_check.reset();
  base::Logf("{}: {}; now {} (was {})", e.label, why, e.pty.slave_path, old);
}

void flush(Server& s, Endpoint& e);

// The module's answer to `t`; with a state file, a change is saved before
// it counts, and undone when it cannot be. A change that stands in the file
// but is not sure to last gets no answer: smsim stops (`s.failure`).
Outcome answer(Server& s, const Taken& t) {
  if (s.opt.state == nullptr || t.status != kOK || !Changes(t.text)) {
    return Answer(s.module, t);
  }
  Module before = s.module;
  Outcome o = Answer(s.module, t);
  if (o.status != kOK) return o;
  if (std::optional<SaveFailure> failed = s.opt.state->Save(s.module)) {
    std::string why = fmt::format("state file {}: {}", s.opt.state->Path(),
                                  failed->error.Text());
    if (failed->in_place) {
      s.failure = base::Errorf(
          "{}; the change to {} is in the file but may not stay there, so "
          "it is not answered",
          why, base::Quote(t.text.substr(0, 40)));
      return o;
    }
    s.module = std::move(before);
    base::Log(why);
    return Refuse(t.text, kNotKept,
                  "the change could not be saved, and is undone");
  }
  return o;
}

// Answers the next whole command the connection holds, if any and if no
// reply is still on its way.
void process(Server& s, Endpoint& e) {
  if (!e.out.empty() || e.fd < 0) return;
  std::optional<Taken> t = Take(e.reader);
  if (!t) return;
  Outcome o = answer(s, *t);
  if (s.failure) return;  // No reply: smsim stops.
  if (s.journal_fd >= 0) {
    if (auto err = AppendJournal(
            s.journal_fd, s.opt.journal,
            JournalLine(e.arrived, kindName(e.kind), o.status, t->text))) {
      // A journal that misses a command would mislead whoever reads it:
      // stop before the reply goes out.
      s.failure = *err;
      return;
    }
  }
  if (!o.note.empty()) {
    base::Logf("{}: {}: status {:02}: {}", e.label,
               base::Quote(t->text.substr(0, 40)), o.status, o.note);
  }
  e.out = Encode(e.reader.form, o.reply, s.opt.zero_prefix);
  e.cut = std::string::npos;
  if (++s.replies == s.opt.drop_after) {
    e.cut = std::max<std::size_t>(1, e.out.size() / 2);
  }
  e.due = Clock::now() + std::chrono::milliseconds(s.opt.delay_ms);
  if (s.opt.delay_ms == 0) flush(s, e);
}

void flush(Server& s, Endpoint& e) {
  std::size_t want = std::min(e.out.size(), e.cut);
  ssize_t n = e.kind == Kind::Pty
                  ? ::write(e.fd, e.out.data(), want)
                  : ::send(e.fd, e.out.data(), want, MSG_NOSIGNAL);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    int err = errno;
    if (e.kind == Kind::Pty)
      return hangUp(s, e, base::SysError("write", err).Text());
    return closeClient(e, base::SysError("client gone: write", err).Text());
  }
  e.out.erase(0, static_cast<std::size_t>(n));
  if (e.cut != std::string::npos) {
    e.cut -= static_cast<std::size_t>(n);
    if (e.cut == 0) {
      return hangUp(s, e,
                    fmt::format("hung up in the middle of reply {} "
                                "(--drop-after)",
                                s.replies));
    }
  }
  if (e.kind == Kind::Pty) e.unread_check = Clock::now() + kSerialGap;
  if (e.out.empty()) process(s, e);  // Commands sent ahead wait in the reader.
}

// A reply still unread on the line a while after it went out, the line
// silent since, belongs to a client that has gone; the next client would
// take it for its own.
void dropUnread(Endpoint& e) {
  e.unread_check.reset();
  int unread = 0;
  if (::ioctl(e.pty.slave, TIOCINQ, &unread) == 0 && unread > 0) {
    ::tcflush(e.pty.slave, TCIFLUSH);
    base::Logf("{}: {} bytes of a reply nobody read dropped", e.label, unread);
  }
}

void receive(Server& s, Endpoint& e) {
  char buf[4096];
  ssize_t n = ::read(e.fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    std::string why = n == 0
                          ? "client gone"
                          : base::SysError("client gone: read", errno).Text();
    return e.kind == Kind::Pty ? hangUp(s, e, why) : closeClient(e, why);
  }
  auto now = Clock::now();
  e.arrived = std::chrono::system_clock::now();
  // A client still writing has not gone: a reply it has yet to read (the
  // answer to a line too long, sent before the line ends) waits for it.
  if (e.unread_check) {
    e.unread_check = std::max(*e.unread_check, now + kSerialGap);
  }
  std::size_t dropped =
      Feed(e.reader, std::string_view(buf, static_cast<std::size_t>(n)), now);
  if (dropped > 0) {
    base::Logf(
        "{}: {} bytes of a command left unfinished for over {} ms dropped",
        e.label, dropped, kSerialGap.count());
  }
  process(s, e);
}

void takeClient(Endpoint& e) {
  int fd =
      ::accept4(e.listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;  // Gone before it was taken, or out of descriptors.
  if (e.kind == Kind::Tcp) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  e.fd = fd;
  e.reader = Reader(Form::Network);
  base::Logf("{}: client connected", e.label);
}

void onSignal(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  int saved = errno;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe, &b, 1);
  errno = saved;
}

// SIGINT, SIGTERM and SIGHUP become a byte on the self-pipe.
base::Result<void> watchSignals(Server& s) {
  ::signal(SIGPIPE, SIG_IGN);
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(base::SysError("pipe", errno));
  }
  s.signals = p[0];
  g_signal_pipe = p[1];
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(sig, &sa, nullptr);
  return {};
}

// Makes one listener; logs "listening on …".
base::Result<void> openEndpoint(Endpoint& e, const TcpAddress* tcp) {
  if (e.kind == Kind::Pty) {
    base::Result<Pty> p = OpenPty(e.link);
    if (!p) return std::unexpected(p.error());
    e.pty = *p;
    e.fd = e.pty.master;
    e.reader = Reader(Form::Serial);
    base::Logf("listening on {} -> {}", e.label, e.pty.slave_path);
    return {};
  }
  base::Result<Listener> l =
      e.kind == Kind::Unix ? ListenUnix(e.link) : ListenTcp(*tcp);
  if (!l) return std::unexpected(l.error());
  e.listener = *l;
  e.label = l->label;
  base::Logf("listening on {}", e.label);
  return {};
}

// A new endpoint at the end of the list.
Endpoint& add(Server& s, Kind kind, std::string link) {
  Endpoint& e = s.eps.emplace_back();
  e.kind = kind;
  e.link = std::move(link);
  if (kind == Kind::Pty) e.label = "pty " + e.link;
  return e;
}

// Every listener, in the order of the options' kinds. Each endpoint is
// added before it is made, so that a failure removes just what was made.
base::Result<void> openEndpoints(Server& s) {
  for (const std::string& p : s.opt.unix_paths) {
    if (auto r = openEndpoint(add(s, Kind::Unix, p), nullptr); !r) return r;
  }
  for (const TcpAddress& t : s.opt.tcp) {
    if (auto r = openEndpoint(add(s, Kind::Tcp, ""), &t); !r) return r;
  }
  for (const std::string& p : s.opt.pty) {
    if (auto r = openEndpoint(add(s, Kind::Pty, p), nullptr); !r) return r;
  }
  return {};
}

base::Result<void> start(Server& s) {
  if (!s.opt.journal.empty()) {
    base::Result<int> fd = OpenJournal(s.opt.journal);
    if (!fd) return std::unexpected(fd.error());
    s.journal_fd = *fd;
  }
  if (auto r = watchSignals(s); !r) return r;
  return openEndpoints(s);
}

// The descriptors to wait on, the endpoint of each (none for the
// self-pipe), and how long to wait at most (-1: no limit).
struct Wait {
  std::vector<pollfd> fds;
  std::vector<Endpoint*> owner;
  int timeout = -1;

  void until(Clock::time_point when, Clock::time_point now) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    int wait = static_cast<int>(std::max<decltype(ms)>(ms, 0));
    timeout = timeout < 0 ? wait : std::min(timeout, wait);
  }
};

Wait waitFor(Server& s) {
  Wait w{{{s.signals, POLLIN, 0}}, {nullptr}, -1};
  auto now = Clock::now();
  for (Endpoint& e : s.eps) {
    short events = POLLIN;
    if (e.fd >= 0 && !e.out.empty()) {
      // A reply on its way: nothing is read until it is out.
      events = now >= e.due ? POLLOUT : 0;
      if (now < e.due) w.until(e.due, now);
    }
    if (e.unread_check) w.until(*e.unread_check, now);
    w.fds.push_back({e.fd >= 0 ? e.fd : e.listener.fd, events, 0});
    w.owner.push_back(&e);
  }
  return w;
}

// Reads the signal that arrived and logs it.
void stopping(const Server& s) {
  unsigned char sig = 0;
  [[maybe_unused]] ssize_t n = ::read(s.signals, &sig, 1);
  base::Logf("stopping on signal {}", static_cast<int>(sig));
}

base::Result<void> loop(Server& s) {
  while (!s.failure) {
    Wait w = waitFor(s);
    if (::poll(w.fds.data(), w.fds.size(), w.timeout) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::SysError("poll", errno));
    }
    if (w.fds[0].revents != 0) {
      stopping(s);
      return {};
    }
    for (std::size_t i = 1; i < w.fds.size(); ++i) {
      Endpoint& e = *w.owner[i];
      if (w.fds[i].revents == 0) continue;
      if (e.fd < 0) {
        takeClient(e);
      } else if (w.fds[i].revents & POLLOUT) {
        flush(s, e);
      } else {
        receive(s, e);  // Readable, or hung up: read tells which.
      }
    }
    for (Endpoint& e : s.eps) {
      if (e.fd >= 0 && !e.out.empty() && Clock::now() >= e.due) flush(s, e);
      if (e.unread_check && Clock::now() >= *e.unread_check) dropUnread(e);
    }
  }
  return std::unexpected(*s.failure);
}

}  // namespace

int Serve(Module& m, const Setup& setup) {
  Server s{setup, m, {}, -1, 0, -1, std::nullopt};
  base::Result<void> done = start(s);
  if (done) {
    base::Logf("ready: {} slots, {} keys", m.slots.size(), m.keys.size());
    done = loop(s);
  }
  removeFiles(s);
  if (!done) base::Fatal(done.error().Text());
  return 0;
}

}  // namespace sim
