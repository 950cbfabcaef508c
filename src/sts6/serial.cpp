// Serial mode: the line set up with stty, the device opened and locked,
// and commands as bare lines ended by a carriage return.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "env/env.hpp"
#include "sts6/frame.hpp"
#include "sts6/link_internal.hpp"
#include "sts6/query.hpp"

extern char** environ;

namespace sts6 {

namespace {

// Raw mode at 115200 baud, without any output processing.
constexpr const char* kSttyWords[] = {"115200", "raw",    "-echo",
                                      "-opost", "-isig",  "-ocrnl",
                                      "-onlcr", "-onocr", "-onlret"};

base::Result<void> waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(base::SysError("wait", errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return std::unexpected(base::Errorf("exit status {}", WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    return std::unexpected(
        base::Errorf("signal: {}", ::strsignal(WTERMSIG(status))));
  }
  return std::unexpected(base::Errorf("wait status {}", status));
}

// The exclusive lock on the open device `fd`, waiting for another holder
// to let go, for no longer than sts_timeout when that is set.
base::Result<void> lock(int fd, const std::string& file) {
  const Deadline d = deadlineIn(env::Config.STSTimeout);
  for (;;) {
    if (::flock(fd, d.at ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return std::unexpected(base::SysError("flock " + file, errno));
    }
    // flock() cannot wait with a bound of its own; try again every little
    // while until the deadline.
    const int left = msLeft(d);
    if (left == 0) return std::unexpected(timedOut("flock " + file + ":", d));
    ::poll(nullptr, 0, std::min(left, 10));
  }
}

// Reads and throws away what the module sends until the line has been
// quiet for `quiet` seconds, for no longer than `cap` seconds; returns
// what came (its first kMaxSerialReply bytes) and whether the line fell
// quiet.
std::pair<std::string, bool> drain(double quiet, double cap) {
  Reader& r = link.reader;
  std::string got(reinterpret_cast<const char*>(r.buf.data() + r.pos),
                  r.end - r.pos);
  r.pos = r.end = 0;
  const Deadline until = deadlineIn(cap);
  for (;;) {
    const Deadline window = deadlineIn(quiet);
    const bool cap_first = *until.at < *window.at;
    pollfd p{r.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, msLeft(cap_first ? until : window));
    if (ready < 0 && errno == EINTR) {
      base::HeedInterrupts();
      continue;
    }
    if (ready <= 0) return {std::move(got), !cap_first};
    ssize_t n;
    do {
      n = ::read(r.fd, r.buf.data(), r.buf.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return {std::move(got), true};  // Nothing more can come.
    const std::size_t keep =
        std::min(static_cast<std::size_t>(n),
                 kMaxSerialReply - std::min(got.size(), kMaxSerialReply));
    got.append(reinterpret_cast<const char*>(r.buf.data()), keep);
  }
}

}  // namespace

base::Result<void> runStty(const std::string& file) {
  std::vector<std::string> words = {"stty", "-F", file};
  words.insert(words.end(), std::begin(kSttyWords), std::end(kSttyWords));
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int err = ::posix_spawn_file_actions_init(&actions); err != 0) {
    return std::unexpected(base::SysError("exec stty", err));
  }
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int err =
      ::posix_spawnp(&pid, "stty", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::unexpected(base::SysError("exec stty", err));
  return waitChild(pid);
}

void serial(const std::string& file) {
  // The line settings come first: a second tool sets the same ones, then
  // waits for the lock.
  if (base::Result<void> done = runStty(file); !done) {
    base::Fatalf("can't stty device {}\n", done.error().Text());
  }
  // Non-blocking when sends are bounded: a stopped reader must not hold a
  // write for ever. Every read then waits in poll() first.
  const int nonblock = env::Config.STSTimeout > 0 ? O_NONBLOCK : 0;
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | nonblock);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    base::Fatalf("con't open device {}\n",
                 base::SysError("open " + file, errno).Text());
  }
  if (base::Result<void> locked = lock(fd, file); !locked) {
    base::Fatalf("con't lock device {}\n", locked.error().Text());
  }
  // Input already waiting was meant for someone else, a tool stopped
  // before it read its reply; read now, it would pass for our answer.
  if (::tcflush(fd, TCIFLUSH) != 0) {
    base::Fatalf("con't open device {}\n",
                 base::SysError("tcflush " + file, errno).Text());
  }
  link = openLink(Mode::kSerial, fd);
  // A reply meant for a tool that has gone may still be on its way: what
  // comes before the line has been quiet a moment answers no command of
  // ours.
  auto [early, quiet] =
      drain(kQuietWindow.count() / 1000.0, kQuietCap.count() / 1000.0);
  if (!early.empty()) {
    base::Logf("discarded what the module sent before the first command: {}",
               Shown(early));
  }
}

base::Result<void> devSend(std::string_view cmd) {
  std::string line = SerialLine(cmd);
  if (env::Config.STSDebug) {
    base::Logf("SEND {}\n",
               Escaped(std::string_view(line).substr(0, line.size() - 1)));
  }
  base::Result<void> sent =
      writeAll(link.writer, line, lineBound(env::Config.STSTimeout));
  // What is left of the line would reach the module later, and closing
  // the device could wait for it.
  if (!sent) {
    ::tcflush(link.device, TCOFLUSH);
    base::Logf(
        "send cut short: the module may hold the start of this command, and "
        "refuse the next one");
  }
  return sent;
}

namespace {

// After a reply time-out: what the module still sends is read and thrown
// away until the line has been quiet for one sts_timeout (for at most
// three), so that it stays neither in the line nor in the buffer for a
// later command or run.
void discardLateReply() {
  const double t = env::Config.STSTimeout;
  auto [late, quiet] = drain(t, kDrainTimeouts * t);
  if (late.empty()) {
    base::Logf("no late reply within {}s after the time-out", t);
  } else if (quiet) {
    base::Logf("discarded the late reply: {}", Shown(late));
  } else {
    base::Logf(
        "discarded what the module sent for {}s after the time-out, still "
        "sending: {}",
        kDrainTimeouts * t, Shown(late));
  }
}

}  // namespace

std::string devRecv() {
  std::string reply;
  const Deadline d = lineBound(env::Config.STSTimeout);
  if (base::Result<void> done = readLine(link.reader, reply, d); !done) {
    base::Logf("read error{}", done.error().Text());
    // Only a time-out leaves a module that may still answer.
    if (d.at && msLeft(d) == 0) discardLateReply();
  }
  if (env::Config.STSDebug) {
    base::Logf("RECV {}\n", EscapedReply(reply));
  }
  return reply;
}

}  // namespace sts6
