#include "harness.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "base/file.hpp"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string sysText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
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
