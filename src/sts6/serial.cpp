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
#include <vector>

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
}

base::Result<void> devSend(std::string_view cmd) {
  std::string line = SerialLine(cmd);
  if (env::Config.STSDebug) {
    base::Logf("SEND {}\n",
               Escaped(std::string_view(line).substr(0, line.size() - 1)));
  }
  base::Result<void> sent =
      writeAll(link.writer, line, deadlineIn(env::Config.STSTimeout));
  // What is left of the line would reach the module later, and closing
  // the device could wait for it.
  if (!sent) ::tcflush(link.device, TCOFLUSH);
  return sent;
}

namespace {

// After a reply time-out: the rest of the late reply, up to its carriage
// return, read and thrown away within one more sts_timeout, so that it
// stays neither in the line nor in the buffer for a later command or run.
void discardLateReply() {
  const Deadline d = deadlineIn(env::Config.STSTimeout);
  std::string late;
  if (base::Result<void> done = readLine(link.reader, late, d); done) {
    base::Logf("discarded the late reply: {}", Shown(late));
  } else if (late.empty()) {
    base::Logf("no late reply within {}s after the time-out", d.seconds);
  } else {
    base::Logf("discarded a late reply cut short after {}s: {}", d.seconds,
               Shown(late));
  }
}

}  // namespace

std::string devRecv() {
  std::string reply;
  const Deadline d = deadlineIn(env::Config.STSTimeout);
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
