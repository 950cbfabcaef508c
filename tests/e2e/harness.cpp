#include "harness.hpp"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "crc16/crc16.hpp"
#include "sts6/frame.hpp"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string sysText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

std::string tempRoot() {
  const char* t = ::getenv("TMPDIR");
  std::string root = t != nullptr && *t != '\0' ? t : "/tmp";
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  return root;
}

// A new directory "<root>/<prefix>XXXXXX"; empty (and a failed test) when
// it cannot be made.
std::string makeTempDir(const std::string& root, const std::string& prefix) {
  std::string tmpl = root + "/" + prefix + "XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << sysText("mkdtemp " + tmpl, errno);
    return "";
  }
  return tmpl;
}

void writeFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  f.close();
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

std::string crcText(std::string_view text) {
  return fmt::format("{:04X}", crc16::ChecksumSTS(text));
}

// Milliseconds left before `deadline`, at least 0.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(
      std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::vector<std::string> childEnvironment(const Env& env) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& kv) {
      return entry.size() > kv.first.size() &&
             entry.substr(0, kv.first.size()) == kv.first &&
             entry[kv.first.size()] == '=';
    });
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [name, value] : env)
    out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts)
    p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Between fork and exec only async-signal-safe calls are allowed: the
// test process has other threads (the stand-in).
[[noreturn]] void childFail(const char* what) {
  ssize_t ignored = ::write(STDERR_FILENO, what, std::strlen(what));
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void startChild(const char* dir, int null_fd, int out_fd,
                             int err_fd, int max_fd, const char* path,
                             char** argv, char** envp) {
  ::setpgid(0, 0);
  if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(err_fd, STDERR_FILENO) < 0) {
    childFail("harness: dup2 failed\n");
  }
  // Nothing of the test process (stand-in sockets, the pseudo-terminal's
  // master) may reach the program, close-on-exec or not.
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < max_fd; ++fd)
      ::close(fd);
  }
  if (::chdir(dir) != 0) childFail("harness: chdir failed\n");
  ::execve(path, argv, envp);
  childFail("harness: exec failed\n");
}

bool readInto(int fd, std::string& into) {
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  into.append(buf, static_cast<size_t>(n));
  return true;
}

// Pty: bytes still waiting to be read on the slave side, -1 on failure.
int pendingOnSlave(int slave_fd) {
  int n = 0;
  return ::ioctl(slave_fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

std::string BinDir() {
  const char* dir = ::getenv("TALLY_BIN_DIR");
  if (dir == nullptr || *dir == '\0') {
    ADD_FAILURE() << "TALLY_BIN_DIR is not set: run the end-to-end tests "
                     "through ctest, or set it to the build's bin directory";
    return "/nonexistent-TALLY_BIN_DIR";
  }
  return dir;
}

Workdir::Workdir(const std::string& toml) {
  path = makeTempDir(tempRoot(), "tally-");
  if (!path.empty()) writeFile(path + "/etc/tally.toml", toml);
}

Workdir::~Workdir() {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string Workdir::Write(const std::string& rel,
                           const std::string& content) const {
  std::string full = path + "/" + rel;
  writeFile(full, content);
  return full;
}

void WriteSettings(const Workdir& dir, const std::string& toml) {
  dir.Write("etc/tally.toml", toml);
}

Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args,
            std::chrono::milliseconds limit) {
  return RunTool(dir, program, args, limit, {});
}

Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args,
            std::chrono::milliseconds limit, const Env& env) {
  Run run;
  // Everything the child needs is built before the fork.
  std::string path = BinDir() + "/" + program;
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<std::string> env_texts = childEnvironment(env);
  std::vector<char*> envp = pointers(env_texts);
  rlimit lim{};
  int max_fd = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 &&
                       lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 65536
                   ? static_cast<int>(lim.rlim_cur)
                   : 65536;

  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (null_fd < 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << sysText("run " + program, errno);
    for (int fd : {null_fd, out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return run;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    startChild(dir.c_str(), null_fd, out[1], err[1], max_fd, path.c_str(),
               argv.data(), envp.data());
  }
  int fork_errno = errno;
  ::close(null_fd);
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    ADD_FAILURE() << sysText("fork", fork_errno);
    return run;
  }
  ::setpgid(pid, pid);  // Either side may win the race; both ask the same.

  Clock::time_point deadline = Clock::now() + limit;
  bool timed_out = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int left = msLeft(deadline);
    if (left == 0) {
      timed_out = true;
      break;
    }
    int n = ::poll(fds, 2, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ADD_FAILURE() << sysText("poll", errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!readInto(fds[i].fd, *sinks[i])) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }

  int status = 0;
  while (!timed_out) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      ADD_FAILURE() << sysText("waitpid", errno);
      return run;
    }
    if (msLeft(deadline) == 0) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timed_out) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ADD_FAILURE() << program << " still running after " << limit.count()
                  << " ms; killed. Standard error so far:\n"
                  << run.err;
  }
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.status = 128 + WTERMSIG(status);
  }
  return run;
}

std::string StripLogPrefix(const std::string& err) {
  // "YYYY/MM/DD HH:MM:SS ": d = digit, anything else literal.
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  auto prefixed = [](std::string_view line) {
    if (line.size() < kShape.size()) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
      bool digit = line[i] >= '0' && line[i] <= '9';
      if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
    }
    return true;
  };
  std::string out;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string_view line(err.data() + pos, end - pos);
    if (prefixed(line)) line.remove_prefix(kShape.size());
    out.append(line);
    pos = end;
  }
  return out;
}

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
  std::string body = "ABCDE00";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) body += '~';
    body += fields[i];
  }
  return body + "~" + crcText(body) + "\r";
}

std::string StatusReply(const std::string& status) {
  std::string body = "ABCDE" + status;
  return body + "~" + crcText(body) + "\r";
}

// The stand-in's thread owns every descriptor but `wake` from start to
// join; the test's thread only reads the record under `mu`.
struct StandIn::Impl {
  Link link;
  Script script;
  std::string device;
  std::string socket_dir;  // Unix: the temp dir holding the socket.
  int listen_fd = -1;      // Unix, Tcp.
  int master_fd = -1;      // Pty.
  int slave_fd = -1;       // Pty: held so the master never sees a hangup.
  int wake = -1;           // eventfd: written once, to stop.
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
  // Checks and records one command; returns the script's answer.
  Answer take(std::string text, std::string crc, std::string raw);
};

bool StandIn::Impl::setUp() {
  wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ADD_FAILURE() << sysText("eventfd", errno);
    return false;
  }
  switch (link) {
    case Link::Unix: {
      // A socket path must fit in sun_path (108 bytes); a long TMPDIR
      // falls back to /tmp.
      std::string root = tempRoot();
      if (root.size() > 80) root = "/tmp";
      socket_dir = makeTempDir(root, "sm-");
      if (socket_dir.empty()) return false;
      device = socket_dir + "/s";
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      device.copy(addr.sun_path, sizeof addr.sun_path - 1);
      listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listen_fd < 0 ||
          ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
              0 ||
          ::listen(listen_fd, 8) != 0) {
        ADD_FAILURE() << sysText("listen " + device, errno);
        return false;
      }
      return true;
    }
    case Link::Tcp: {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = 0;
      socklen_t len = sizeof addr;
      listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listen_fd < 0 ||
          ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
              0 ||
          ::listen(listen_fd, 8) != 0 ||
          ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) !=
              0) {
        ADD_FAILURE() << sysText("listen 127.0.0.1", errno);
        return false;
      }
      device = fmt::format("127.0.0.1:{}", ntohs(addr.sin_port));
      return true;
    }
    case Link::Pty: {
      master_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_fd < 0 || ::grantpt(master_fd) != 0 ||
          ::unlockpt(master_fd) != 0) {
        ADD_FAILURE() << sysText("posix_openpt", errno);
        return false;
      }
      char name[128];
      if (::ptsname_r(master_fd, name, sizeof name) != 0) {
        ADD_FAILURE() << sysText("ptsname", errno);
        return false;
      }
      device = name;
      slave_fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios t{};
      if (slave_fd < 0 || ::tcgetattr(slave_fd, &t) != 0) {
        ADD_FAILURE() << sysText("open " + device, errno);
        return false;
      }
      // Raw from the start: no echo, no line editing, no CR/LF changes, so
      // what either side writes arrives unchanged.
      ::cfmakeraw(&t);
      if (::tcsetattr(slave_fd, TCSANOW, &t) != 0) {
        ADD_FAILURE() << sysText("tcsetattr " + device, errno);
        return false;
      }
      return true;
    }
  }
  return false;
}

bool StandIn::Impl::await(int fd, short events) {
  pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
  while (!stopping.load()) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << sysText("poll", errno);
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
    int client =
        ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mu);
      ++clients;
    }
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
      if (!writeAll(client, out, true) || a.hangup) break;
    }
    ::close(client);
  }
}

void StandIn::Impl::servePty() {
  std::string buf;
  for (;;) {
    size_t cr = buf.find('\r');
    if (cr == std::string::npos) {
      if (!readSome(master_fd, buf)) return;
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
    if (!writeAll(master_fd, a.bytes, false)) return;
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
    if (impl_->master_fd >= 0) {
      ::fcntl(impl_->master_fd, F_SETFL,
              ::fcntl(impl_->master_fd, F_GETFL) | O_NONBLOCK);
    }
    if (impl_->listen_fd >= 0) {
      ::fcntl(impl_->listen_fd, F_SETFL,
              ::fcntl(impl_->listen_fd, F_GETFL) | O_NONBLOCK);
    }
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
  for (int fd :
       {impl_->listen_fd, impl_->master_fd, impl_->slave_fd, impl_->wake}) {
    if (fd >= 0) ::close(fd);
  }
  if (!impl_->socket_dir.empty()) {
    std::error_code ec;
    fs::remove_all(impl_->socket_dir, ec);
  }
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
    ssize_t n = ::write(impl_->master_fd, rest.data(), rest.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    ASSERT_GT(n, 0) << sysText("write unasked bytes", errno);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // They pass the line discipline a moment after the write.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (pendingOnSlave(impl_->slave_fd) < static_cast<int>(bytes.size()) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(static_cast<int>(bytes.size()), pendingOnSlave(impl_->slave_fd));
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
  std::string body = "SM!" + cmd.substr(3, 2) + status;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) body += '~';
    body += fields[i];
  }
  return body + fmt::format("~{:04X}\r", crc16::ChecksumSTS(body));
}

std::string CrLf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace e2e
