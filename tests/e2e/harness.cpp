#include "harness.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "crc16/crc16.hpp"
#include "sim/listen.hpp"
#include "sim/module.hpp"
#include "sts6/frame.hpp"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string sysText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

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

// The child's side: `fds` become its standard input, output and error,
// then those marked in `closed` are closed; with `fsize`, no file it writes
// grows past that.
[[noreturn]] void startChild(const char* dir, const int (&fds)[3],
                             const bool (&closed)[3], const rlimit* fsize,
                             int max_fd, const char* path, char** argv,
                             char** envp) {
  ::setpgid(0, 0);
  if (fsize != nullptr) {
    // A write past the limit then fails with EFBIG instead of a signal.
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    if (::setrlimit(RLIMIT_FSIZE, fsize) != 0 ||
        ::sigaction(SIGXFSZ, &ign, nullptr) != 0) {
      childFail("harness: file size limit failed\n");
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(fds[i], i) < 0) childFail("harness: dup2 failed\n");
  }
  // As from an interactive shell, whatever the test process inherited (a
  // background job ignores SIGINT): a write to a pipe nobody reads raises
  // SIGPIPE, and the interrupts end the program, unless the program itself
  // says otherwise; no signal is blocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int i = 0; i < 3; ++i) {
    if (closed[i]) ::close(i);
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

int openFd(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) ADD_FAILURE() << sysText("open " + path, errno);
  return fd;
}

// A new file that nobody else sees (removed at once), for reading and
// writing; -1 on failure.
int anonymousFile() {
  std::string tmpl = base::TempRoot() + "/tally-out-XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << sysText("mkostemp " + tmpl, errno);
    return -1;
  }
  ::unlink(tmpl.c_str());
  return fd;
}

// Where a standard output or error goes: /dev/full, a pipe whose reading
// end is already closed, the file, or a new pipe whose read end is kept in
// `ours`; Short: a file of its own, whose other descriptor is kept in
// `ours`. The child's end, or -1.
int outputTo(Stdio::Out how, const std::string& file, int& ours) {
  if (how == Stdio::Out::Full) return openFd("/dev/full", O_WRONLY);
  if (how == Stdio::Out::Short) {
    int fd = anonymousFile();
    if (fd >= 0) ours = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return fd;
  }
  if (!file.empty()) return openFd(file, O_WRONLY | O_CREAT | O_TRUNC);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    ADD_FAILURE() << sysText("pipe", errno);
    return -1;
  }
  if (how == Stdio::Out::Gone) {
    ::close(p[0]);
  } else {
    ours = p[0];
  }
  return p[1];
}

// Standard input: the input through a socket (a write to a program that
// has gone fails with EPIPE instead of a signal), or /dev/null.
int inputFrom(const std::optional<std::string>& input, int& ours) {
  if (!input) return openFd("/dev/null", O_RDONLY);
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    ADD_FAILURE() << sysText("socketpair", errno);
    return -1;
  }
  ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
  ours = sv[0];
  return sv[1];
}

int descriptorLimit() {
  rlimit lim{};
  return ::getrlimit(RLIMIT_NOFILE, &lim) == 0 &&
                 lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 65536
             ? static_cast<int>(lim.rlim_cur)
             : 65536;
}

int statusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Reads once from `fd` into `into`; false at its end or on an error.
bool readInto(int fd, std::string& into) {
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  into.append(buf, static_cast<size_t>(n));
  return true;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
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
  if (!path.empty()) Write("etc/tally.toml", toml);
}

void WriteSettings(const Workdir& dir, const std::string& toml) {
  dir.Write("etc/tally.toml", toml);
}

Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args,
            std::chrono::milliseconds limit) {
  return RunTool(dir, program, args, limit, {});
}

Child::Child(const Spawn& spawn, const Stdio& stdio)
    : input_(spawn.input.value_or("")) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argv_texts = spawn.args;
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<std::string> env_texts = childEnvironment(spawn.env);
  std::vector<char*> envp = pointers(env_texts);
  int max_fd = descriptorLimit();
  const bool short_out = stdio.out == Stdio::Out::Short;
  EXPECT_NE(Stdio::Out::Short, stdio.err) << "Short is for standard output";
  int fds[3] = {
      inputFrom(spawn.input, in_),
      outputTo(stdio.out, spawn.out_file, short_out ? short_fd_ : out_fd_),
      outputTo(stdio.err, spawn.err_file, err_fd_)};
  const rlimit fsize{stdio.room, stdio.room};
  bool closed[3] = {false, false, false};
  for (int fd : stdio.closed) {
    if (fd >= 0 && fd < 3) closed[fd] = true;
  }
  if (fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0) {
    pid_ = ::fork();
    if (pid_ == 0) {
      startChild(spawn.dir.c_str(), fds, closed, short_out ? &fsize : nullptr,
                 max_fd, spawn.path.c_str(), argv.data(), envp.data());
    }
    if (pid_ < 0) ADD_FAILURE() << sysText("fork", errno);
  }
  for (int& fd : fds)
    closeFd(fd);
  if (pid_ > 0) {
    ::setpgid(pid_, pid_);  // Either side may win the race; both ask this.
  } else {
    // Nothing to wait for: waitpid(-1) would reap another test's child.
    closeFd(in_);
    closeFd(out_fd_);
    closeFd(err_fd_);
    closeFd(short_fd_);
  }
}

Child::~Child() {
  if (Started()) {
    Kill();
    // What it started may outlive it; the group's id stays taken until
    // they have gone too, so this reaches no one else.
    ::kill(-pid_, SIGKILL);
  }
  closeFd(in_);
  closeFd(out_fd_);
  closeFd(err_fd_);
  closeFd(short_fd_);
}

std::optional<int> Child::Poll() {
  if (!Started() || status_) return status_;
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &st, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == pid_) status_ = statusOf(st);
  return status_;
}

std::optional<int> Child::Finish(Clock::time_point deadline) {
  // Input and output first: a program may wait for its input to end, or
  // block on a full pipe, before it can exit.
  while (in_ >= 0 || out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[3] = {
        {in_, POLLOUT, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int n = ::poll(fds, 3, msLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ADD_FAILURE() << sysText("poll", errno);
    if (n <= 0) return Poll();  // The deadline passed.
    if (fds[0].revents != 0) feed();
    if (fds[1].revents != 0 && !readInto(out_fd_, out_)) closeFd(out_fd_);
    if (fds[2].revents != 0 && !readInto(err_fd_, err_)) closeFd(err_fd_);
  }
  Eventually([&] { return Poll().has_value(); },
             std::chrono::milliseconds(msLeft(deadline)));
  if (status_) readShort();
  return status_;
}

void Child::readShort() {
  if (short_fd_ < 0) return;
  char buf[4096];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(short_fd_, buf, sizeof buf, at)) > 0;) {
    out_.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  closeFd(short_fd_);
}

Spawn ToolSpawn(const Workdir& wd, const std::string& tool,
                const std::vector<std::string>& args) {
  Spawn s;
  s.path = BinDir() + "/" + tool;
  s.args = {tool};
  s.args.insert(s.args.end(), args.begin(), args.end());
  s.dir = wd.path;
  return s;
}

std::optional<int> Child::Signal(int sig, Clock::time_point deadline) {
  if (Started() && !Poll()) ::kill(pid_, sig);
  return Finish(deadline);
}

int Child::Kill() {
  if (!Started() || Poll()) return status_.value_or(-1);
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  status_ = statusOf(st);
  return *status_;
}

void Child::feed() {
  if (!input_.empty()) {
    ssize_t n = ::send(in_, input_.data(), input_.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n > 0) {
      input_.erase(0, static_cast<std::size_t>(n));
      if (!input_.empty()) return;
    }
  }
  closeFd(in_);  // All fed, or the program no longer reads.
}

Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args,
            std::chrono::milliseconds limit, const Env& env) {
  return RunTool(dir, program, args, limit, env, Stdio{});
}

Run RunTool(const std::string& dir, const std::string& program,
            const std::vector<std::string>& args,
            std::chrono::milliseconds limit, const Env& env,
            const Stdio& stdio) {
  Spawn spawn{BinDir() + "/" + program, {program}, dir, env, {}, "", ""};
  spawn.args.insert(spawn.args.end(), args.begin(), args.end());
  Child child(spawn, stdio);
  Run run;
  if (!child.Started()) return run;
  std::optional<int> status = child.Finish(Clock::now() + limit);
  if (!status) {
    status = child.Kill();
    ADD_FAILURE() << program << " still running after " << limit.count()
                  << " ms; killed. Standard error so far:\n"
                  << child.Err();
  }
  run.out = child.Out();
  run.err = child.Err();
  run.status = *status;
  return run;
}

std::string StripLogPrefix(const std::string& err) {
  return base::StripLogPrefix(err);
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
    ADD_FAILURE() << sysText("eventfd", errno);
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
    ASSERT_GT(n, 0) << sysText("write unasked bytes", errno);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // They pass the line discipline a moment after the write.
  Eventually(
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

std::string FileText(const std::string& path) {
  return base::ReadFile(path).value_or("");
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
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
