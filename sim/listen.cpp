/*
 * Makes the endpoints clients connect to: a Unix socket, a TCP socket, or a pseudo-terminal behind
 * a symbolic link. The Unix socket and OpenPty first clear their path of what a dead run left
 * there, and refuse it if anything else is in the way. During set-up base::Fd closes the
 * descriptors on early returns; on success they are released to the caller, who must close them.
 * ReopenPty puts a new terminal behind an existing link. RemoveSocket and RemoveLink delete a path
 * just when it still leads to what was made here, and close nothing.
 */
#include "listen.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/log.hpp"

namespace sim {

namespace {

constexpr int kBacklog = 8;

// The failed call `what` with its errno, read before any Fd in scope
// closes its descriptor.
base::Error failed(const std::string& what) {
  return base::SysError(what, errno);
}

// The target of the symbolic link `path`, or nullopt.
std::optional<std::string> linkTarget(const std::string& path) {
  char target[4096];
  // readlink writes no terminating zero, so the string's length has to come from n.
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
}

// Whether the Unix socket at `addr` is one nobody answers on any more.
bool staleSocket(const sockaddr_un& addr) {
  base::Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) return false;
  // A refused connection means the socket file is there but nobody listens behind it. Any other
  // failure, such as a lack of permission, counts as in use, and the file stays.
  return ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&addr),
                   sizeof addr) != 0 &&
         errno == ECONNREFUSED;
}

// Makes way for a socket at `path`: nothing there, or a stale socket that
// is removed.
std::optional<base::Error> clearSocketPath(const std::string& path,
                                           const sockaddr_un& addr) {
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link to a socket is refused as an existing path.
  // If lstat fails for another reason than a missing file, the later bind reports the trouble.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISSOCK(st.st_mode)) {
    return base::Errorf("--unix {}: the path exists", path);
  }
  if (!staleSocket(addr)) {
    return base::Errorf(
        "--unix {}: in use: a running program (another smsim?) answers on "
        "this socket",
        path);
  }
  ::unlink(path.c_str());
  base::Logf("removed the stale socket {}", path);
  return std::nullopt;
}

// Makes way for a link at `link`: nothing there, or a symbolic link to a
// pseudo-terminal that is gone, as a killed run leaves it, which is
// removed. A dangling link to anything else is someone else's.
std::optional<base::Error> clearLinkPath(const std::string& link) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0) return std::nullopt;
  // The link test must come first, since stat writes to the same st. ENOENT tells a missing target
  // from one that merely cannot be reached.
  bool dangling =
      S_ISLNK(st.st_mode) && ::stat(link.c_str(), &st) != 0 && errno == ENOENT;
  if (!dangling) return base::Errorf("--pty {}: the path exists", link);
  std::string target = linkTarget(link).value_or("?");
  std::string_view rest = target;
  // "/dev/pts/" is 9 characters long. "/dev/pts/5" leaves "5" and passes; "/dev/pts/" alone and
  // "/dev/pts/a/b" do not. The prefix test comes first, so substr(9) cannot run past the end and
  // throw.
  bool pts = rest.starts_with("/dev/pts/") &&
             rest.substr(9).find('/') == std::string_view::npos &&
             rest.size() > 9;
  if (!pts) {
    return base::Errorf(
        "--pty {}: the path exists: a link to {}, which is not a "
        "pseudo-terminal; only a link to one that is gone is replaced",
        link, target);
  }
  ::unlink(link.c_str());
  base::Logf("removed the stale link {} to {}", link, target);
  return std::nullopt;
}

// A new socket bound to `addr` and listening; on failure the call and
// `where`, as in "bind 127.0.0.1:5100: Address already in use".
template <typename Addr>
base::Result<int> bindAndListen(int domain, const Addr& addr,
                                const std::string& where) {
  base::Fd fd(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(failed("socket"));
  // Lets a restart bind the port again while connections of the earlier run are still in
  // TIME_WAIT.
  if (domain == AF_INET) {
    int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) !=
      0) {
    return std::unexpected(failed("bind " + where));
  }
  if (::listen(fd.Get(), kBacklog) != 0) {
    return std::unexpected(failed("listen " + where));
  }
  return fd.Release();
}

// A new pseudo-terminal in raw mode, not yet behind any link.
base::Result<Pty> newPty() {
  base::Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return std::unexpected(failed("posix_openpt"));
  char name[256];
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
      ::ptsname_r(master.Get(), name, sizeof name) != 0) {
    return std::unexpected(failed("pseudo-terminal set-up"));
  }
  std::string slave_path = name;
  // The slave is kept open next to the master. On Linux a master whose last slave descriptor
  // closes reads EIO, so without this one each client that leaves would look like a hang-up.
  base::Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return std::unexpected(failed("open " + slave_path));
  termios t{};
  // Without raw mode the terminal would echo input and turn the carriage return that ends a
  // command into a line feed.
  if (::tcgetattr(slave.Get(), &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(slave.Get(), TCSANOW, &t);
  }
  int flags = ::fcntl(master.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return std::unexpected(failed("fcntl " + slave_path));
  }
  return Pty{master.Release(), slave.Release(), slave_path};
}

}  // namespace

base::Result<Listener> ListenUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte is kept for the terminating zero: with the 108 bytes Linux gives sun_path, a path may
  // have 107. The copy below writes no zero itself; it comes from the zeroed addr.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return std::unexpected(
        base::Errorf("--unix {}: a socket path must be 1 to {} bytes", path,
                     sizeof addr.sun_path - 1));
  }
  path.copy(addr.sun_path, path.size());
  if (auto e = clearSocketPath(path, addr)) return std::unexpected(*e);
  base::Result<int> fd = bindAndListen(AF_UNIX, addr, path);
  if (!fd) return std::unexpected(fd.error());
  Listener l{*fd, "unix " + path, path, 0, 0};
  struct stat st {};
  // Device and inode mark the file that bind just made, for RemoveSocket to compare. If lstat
  // fails, ino stays 0 and RemoveSocket leaves the path alone.
  if (::lstat(path.c_str(), &st) == 0) {
    l.dev = st.st_dev;
    l.ino = st.st_ino;
  }
  return l;
}

base::Result<Listener> ListenTcp(const TcpAddress& tcp) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(tcp.port);
  // inet_pton does no name lookup, so "localhost" is refused.
  if (::inet_pton(AF_INET, tcp.host.c_str(), &addr.sin_addr) != 1) {
    return std::unexpected(
        base::Errorf("--tcp {}: not an IPv4 address", tcp.host));
  }
  base::Result<int> fd =
      bindAndListen(AF_INET, addr, fmt::format("{}:{}", tcp.host, tcp.port));
  if (!fd) return std::unexpected(fd.error());
  // Port 0 lets the kernel choose one, so the listener's name takes its port from the bound
  // socket.
  socklen_t len = sizeof addr;
  ::getsockname(*fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return Listener{*fd, fmt::format("tcp {}:{}", tcp.host, ntohs(addr.sin_port)),
                  "", 0, 0};
}

void RemoveSocket(const Listener& l) {
  struct stat st {};
  // Another program may have put its own socket at this path since. A TCP listener has ino 0 and
  // nothing to remove.
  if (l.ino != 0 && ::lstat(l.path.c_str(), &st) == 0 && st.st_dev == l.dev &&
      st.st_ino == l.ino) {
    ::unlink(l.path.c_str());
  }
}

base::Result<Pty> OpenPty(const std::string& link) {
  if (auto e = clearLinkPath(link)) return std::unexpected(*e);
  base::Result<Pty> p = newPty();
  if (!p) return p;
  // symlink does not replace an existing path, so one that turned up after the clearing gives
  // EEXIST and is kept.
  if (::symlink(p->slave_path.c_str(), link.c_str()) != 0) {
    // Saved before ClosePty, whose close calls may change errno.
    int err = errno;
    ClosePty(*p);
    if (err == EEXIST) {
      return std::unexpected(base::Errorf("--pty {}: the path exists", link));
    }
    return std::unexpected(base::SysError("symlink " + link, err));
  }
  return p;
}

base::Result<Pty> ReopenPty(const std::string& link) {
  base::Result<Pty> p = newPty();
  if (!p) return p;
  // The temporary link sits in the same directory as the real one, because rename cannot cross
  // file systems. The rename swaps the target in one step, so a client opening the link finds the
  // old terminal or the new one, with no gap between.
  std::string tmp = fmt::format("{}.smsim-{}", link, ::getpid());
  ::unlink(tmp.c_str());
  if (::symlink(p->slave_path.c_str(), tmp.c_str()) != 0 ||
      ::rename(tmp.c_str(), link.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    ClosePty(*p);
    return std::unexpected(base::SysError("relink " + link, err));
  }
  return p;
}

void ClosePty(Pty& p) {
  for (int* fd : {&p.master, &p.slave}) {
    // Setting -1 afterwards lets ClosePty run twice without closing a number that has since been
    // given to another file.
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void RemoveLink(const std::string& link, const std::string& slave_path) {
  // A link that now points elsewhere, say to another run's terminal, is left in place.
  if (!slave_path.empty() && linkTarget(link) == slave_path) {
    ::unlink(link.c_str());
  }
}

}  // namespace sim
