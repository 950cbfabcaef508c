#include "serve.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "wire.hpp"

namespace sim {

namespace {

enum class Kind { Unix, Tcp, Pty };

// One listener and its one client (for a pseudo-terminal the master side,
// which is always there).
struct Endpoint {
  Kind kind = Kind::Unix;
  std::string label;  // "unix /run/sm.sock", "tcp 127.0.0.1:5100", "pty LINK"
  std::string path;   // Socket path or link.
  dev_t dev = 0;      // The socket file made, so that only it is removed.
  ino_t ino = 0;
  int listen_fd = -1;
  int fd = -1;
  int slave_fd = -1;  // Held open so the master never sees a hang-up.
  std::string slave_path;
  Reader reader;
  std::string out;                      // Reply bytes not yet written.
  std::size_t cut = std::string::npos;  // Hang up after this many more.
  Clock::time_point due{};              // The reply may go from then on.
  // Pseudo-terminal: when to look for reply bytes nobody read.
  std::optional<Clock::time_point> unread_check;
  std::chrono::system_clock::time_point arrived{};
};

struct Server {
  Server(const Setup& o, Module& m) : opt(o), module(m) {}

  const Setup& opt;
  Module& module;
  std::vector<Endpoint> eps;
  int journal_fd = -1;
  long replies = 0;
  int sig_pipe[2] = {-1, -1};
};

Server* g_server = nullptr;  // For the signal handler and fatal stops.

void removeFiles(Server& s) {
  for (Endpoint& e : s.eps) {
    struct stat st {};
    if (e.kind == Kind::Unix && e.ino != 0 &&
        ::lstat(e.path.c_str(), &st) == 0 && st.st_dev == e.dev &&
        st.st_ino == e.ino) {
      ::unlink(e.path.c_str());
    }
    if (e.kind == Kind::Pty && !e.slave_path.empty()) {
      char target[4096];
      ssize_t n = ::readlink(e.path.c_str(), target, sizeof target);
      if (n > 0 && e.slave_path ==
                       std::string_view(target, static_cast<std::size_t>(n))) {
        ::unlink(e.path.c_str());
      }
    }
  }
}

template <typename... A>
[[noreturn]] void die(fmt::format_string<A...> f, A&&... a) {
  std::string message = fmt::format(f, std::forward<A>(a)...);
  if (g_server) removeFiles(*g_server);
  base::Fatal(message);
}

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    die("{}", base::SysError("fcntl", errno).Text());
  }
}

void listenUnix(Endpoint& e) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (e.path.empty() || e.path.size() >= sizeof addr.sun_path) {
    die("--unix {}: a socket path must be 1 to {} bytes", e.path,
        sizeof addr.sun_path - 1);
  }
  e.path.copy(addr.sun_path, e.path.size());
  struct stat st {};
  if (::lstat(e.path.c_str(), &st) == 0) {
    // A socket that nobody answers on is left over from a run that was
    // killed; anything else belongs to someone.
    bool stale = false;
    if (S_ISSOCK(st.st_mode)) {
      int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      stale = probe >= 0 &&
              ::connect(probe, reinterpret_cast<sockaddr*>(&addr),
                        sizeof addr) != 0 &&
              errno == ECONNREFUSED;
      if (probe >= 0) ::close(probe);
    }
    if (!stale) die("--unix {}: the path exists", e.path);
    ::unlink(e.path.c_str());
    base::Logf("removed the stale socket {}", e.path);
  }
  e.listen_fd =
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (e.listen_fd < 0) die("{}", base::SysError("socket", errno).Text());
  if (::bind(e.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
      0) {
    die("{}", base::SysError("bind " + e.path, errno).Text());
  }
  if (::lstat(e.path.c_str(), &st) == 0) {
    e.dev = st.st_dev;
    e.ino = st.st_ino;
  }
  if (::listen(e.listen_fd, 8) != 0) {
    die("{}", base::SysError("listen " + e.path, errno).Text());
  }
  e.label = "unix " + e.path;
}

void listenTcp(Endpoint& e, const TcpAddress& tcp) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(tcp.port);
  ::inet_pton(AF_INET, tcp.host.c_str(), &addr.sin_addr);  // Checked before.
  std::string where = fmt::format("{}:{}", tcp.host, tcp.port);
  e.listen_fd =
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (e.listen_fd < 0) die("{}", base::SysError("socket", errno).Text());
  int one = 1;
  ::setsockopt(e.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(e.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
      0) {
    die("{}", base::SysError("bind " + where, errno).Text());
  }
  if (::listen(e.listen_fd, 8) != 0) {
    die("{}", base::SysError("listen " + where, errno).Text());
  }
  socklen_t len = sizeof addr;
  ::getsockname(e.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  e.label = fmt::format("tcp {}:{}", tcp.host, ntohs(addr.sin_port));
}

// Opens a new pseudo-terminal in raw mode and points the link at its slave
// side; `replace` allows the link to be ours already.
void openPty(Endpoint& e, bool replace) {
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) die("{}", base::SysError("posix_openpt", errno).Text());
  char name[256];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 ||
      ::ptsname_r(m, name, sizeof name) != 0) {
    die("{}", base::SysError("pseudo-terminal set-up", errno).Text());
  }
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0)
    die("{}", base::SysError(std::string("open ") + name, errno).Text());
  termios t{};
  if (::tcgetattr(s, &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(s, TCSANOW, &t);
  }
  setNonBlocking(m);
  if (!replace) {
    if (::symlink(name, e.path.c_str()) != 0) {
      int err = errno;
      ::close(s);
      ::close(m);
      if (err == EEXIST) die("--pty {}: the path exists", e.path);
      die("{}", base::SysError("symlink " + e.path, err).Text());
    }
  } else {
    // The link changes in one step, so a tool never finds it missing.
    std::string tmp = fmt::format("{}.smsim-{}", e.path, ::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 ||
        ::rename(tmp.c_str(), e.path.c_str()) != 0) {
      die("{}", base::SysError("relink " + e.path, errno).Text());
    }
  }
  e.fd = m;
  e.slave_fd = s;
  e.slave_path = name;
  e.reader = Reader(Form::Serial);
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
void hangUp(Endpoint& e, std::string_view why) {
  if (e.kind != Kind::Pty) return closeClient(e, why);
  ::close(e.fd);
  ::close(e.slave_fd);
  e.out.clear();
  e.cut = std::string::npos;
  e.unread_check.reset();
  std::string old = e.slave_path;
  openPty(e, true);
  base::Logf("{}: {}; now {} (was {})", e.label, why, e.slave_path, old);
}

std::string utcNow(std::chrono::system_clock::time_point t) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                t.time_since_epoch())
                .count();
  time_t sec = static_cast<time_t>(us / 1000000);
  struct tm tm {};
  ::gmtime_r(&sec, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, us % 1000000);
}

const char* kindName(Kind k) {
  return k == Kind::Unix ? "unix" : k == Kind::Tcp ? "tcp" : "pty";
}

void flush(Server& s, Endpoint& e);

// Answers the next whole command the connection holds, if any and if no
// reply is still on its way.
void process(Server& s, Endpoint& e) {
  if (!e.out.empty() || e.fd < 0) return;
  std::optional<Taken> t = Take(e.reader);
  if (!t) return;
  Outcome o = t->status != kOK ? Refuse(t->text, t->status, t->note)
                               : Handle(s.module, t->text);
  if (s.journal_fd >= 0) {
    base::WriteAll(
        s.journal_fd,
        fmt::format("{} {} {:02} {}\n", utcNow(e.arrived), kindName(e.kind),
                    o.status, base::Quote(t->text)));
  }
  if (!o.note.empty()) {
    base::Logf("{}: {}: status {:02}: {}", e.label,
               base::Quote(t->text.substr(0, 40)), o.status, o.note);
  }
  e.out = Encode(e.reader.form, o.reply, s.opt.zero_prefix);
  e.cut = std::string::npos;
  if (++s.replies == s.opt.drop_after)
    e.cut = std::max<std::size_t>(1, e.out.size() / 2);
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
      return hangUp(e, base::SysError("write", err).Text());
    return closeClient(e, base::SysError("client gone: write", err).Text());
  }
  e.out.erase(0, static_cast<std::size_t>(n));
  if (e.cut != std::string::npos) {
    e.cut -= static_cast<std::size_t>(n);
    if (e.cut == 0)
      return hangUp(
          e, fmt::format("hung up in the middle of reply {} (--drop-after)",
                         s.replies));
  }
  if (e.kind == Kind::Pty) e.unread_check = Clock::now() + kSerialGap;
  if (e.out.empty()) process(s, e);  // Commands sent ahead wait in the reader.
}

// A reply still unread on the line a while after it went out belongs to a
// client that has gone; the next client would take it for its own.
void dropUnread(Endpoint& e) {
  e.unread_check.reset();
  int unread = 0;
  if (::ioctl(e.slave_fd, TIOCINQ, &unread) == 0 && unread > 0) {
    ::tcflush(e.slave_fd, TCIFLUSH);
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
    if (e.kind == Kind::Pty) return hangUp(e, why);
    return closeClient(e, why);
  }
  auto now = Clock::now();
  e.arrived = std::chrono::system_clock::now();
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
      ::accept4(e.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
  [[maybe_unused]] ssize_t n = ::write(g_server->sig_pipe[1], &b, 1);
  errno = saved;
}

int loop(Server& s) {
  for (;;) {
    std::vector<pollfd> pfds = {{s.sig_pipe[0], POLLIN, 0}};
    std::vector<Endpoint*> owner = {nullptr};
    int timeout = -1;
    auto now = Clock::now();
    for (Endpoint& e : s.eps) {
      short events = POLLIN;
      if (e.fd >= 0 && !e.out.empty()) {
        events = 0;
        if (now >= e.due) {
          events = POLLOUT;
        } else {
          auto wait =
              std::chrono::ceil<std::chrono::milliseconds>(e.due - now).count();
          timeout = timeout < 0 ? static_cast<int>(wait)
                                : std::min(timeout, static_cast<int>(wait));
        }
      }
      if (e.unread_check) {
        auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(*e.unread_check - now)
                .count();
        wait = std::max<decltype(wait)>(wait, 0);
        timeout = timeout < 0 ? static_cast<int>(wait)
                              : std::min(timeout, static_cast<int>(wait));
      }
      pfds.push_back({e.fd >= 0 ? e.fd : e.listen_fd, events, 0});
      owner.push_back(&e);
    }
    if (::poll(pfds.data(), pfds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      die("{}", base::SysError("poll", errno).Text());
    }
    if (pfds[0].revents != 0) {
      unsigned char sig = 0;
      [[maybe_unused]] ssize_t n = ::read(s.sig_pipe[0], &sig, 1);
      base::Logf("stopping on signal {}", static_cast<int>(sig));
      return 0;
    }
    for (std::size_t i = 1; i < pfds.size(); ++i) {
      Endpoint& e = *owner[i];
      short r = pfds[i].revents;
      if (r == 0) continue;
      if (pfds[i].fd == e.listen_fd) {
        takeClient(e);
      } else if (r & POLLOUT) {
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
}

}  // namespace

int Serve(Module& m, const Setup& setup) {
  static Server s(setup, m);
  g_server = &s;
  ::signal(SIGPIPE, SIG_IGN);
  if (!setup.journal.empty()) {
    s.journal_fd = ::open(setup.journal.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (s.journal_fd < 0) {
      die("{}", base::SysError("open " + setup.journal, errno).Text());
    }
  }
  if (::pipe2(s.sig_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    die("{}", base::SysError("pipe", errno).Text());
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(sig, &sa, nullptr);

  // Every endpoint is in place before the first is made, so that a failure
  // at start removes exactly the files made so far.
  s.eps.resize(setup.unix_paths.size() + setup.tcp.size() + setup.pty.size());
  std::size_t next = 0;
  for (const std::string& p : setup.unix_paths) {
    s.eps[next].kind = Kind::Unix;
    s.eps[next++].path = p;
  }
  for (std::size_t i = 0; i < setup.tcp.size(); ++i) {
    s.eps[next++].kind = Kind::Tcp;
  }
  for (const std::string& p : setup.pty) {
    s.eps[next].kind = Kind::Pty;
    s.eps[next].label = "pty " + p;
    s.eps[next++].path = p;
  }
  std::size_t tcp = 0;
  for (Endpoint& e : s.eps) {
    if (e.kind == Kind::Unix) listenUnix(e);
    if (e.kind == Kind::Tcp) listenTcp(e, setup.tcp[tcp++]);
    if (e.kind == Kind::Pty) openPty(e, false);
    base::Logf("listening on {}{}", e.label,
               e.kind == Kind::Pty ? " -> " + e.slave_path : "");
  }
  base::Logf("ready: {} slots, {} keys", m.slots.size(), m.keys.size());
  int status = loop(s);
  removeFiles(s);
  return status;
}

}  // namespace sim
