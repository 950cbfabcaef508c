#include "base/interrupt.hpp"

#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "base/log.hpp"

namespace base {

namespace {

volatile sig_atomic_t caught = 0;
bool told = false;
bool complete = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler writes, made ready beforehand: it may only copy bytes
// and call write(). Two copies, so that the one being made is never the
// one a signal reads.
struct Texts {
  char command[192] = {};   // The command in flight, shown.
  char progress[384] = {};  // load's progress form, or empty.
};
Texts texts[2];
volatile sig_atomic_t shown = 0;        // The copy the handler reads.
volatile sig_atomic_t in_exchange = 0;  // A command is out, its reply due.
double wait_seconds = kInterruptGrace;  // The wait after a first signal.
char wait_text[32] = {};                // wait_seconds as text: "10".
volatile sig_atomic_t armed = 0;        // The bound's timer is set.
// A first signal came during an exchange before the zone was read: its
// line is the main thread's to write (HeedInterrupts).
volatile sig_atomic_t notice_due = 0;

// Copies `s` into `out`, cut short with "..." when it does not fit.
template <std::size_t N>
void put(char (&out)[N], std::string_view s) {
  if (s.size() >= N) {
    s = s.substr(0, N - 4);
    std::memcpy(out, s.data(), s.size());
    std::memcpy(out + s.size(), "...", 4);
    return;
  }
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
}

// Makes the other copy from the shown one, changed by `edit`, and shows it.
template <typename F>
void update(F edit) {
  const int next = 1 - shown;
  std::memcpy(texts[next].progress, texts[shown].progress,
              sizeof texts[next].progress);
  std::memcpy(texts[next].command, texts[shown].command,
              sizeof texts[next].command);
  edit(texts[next]);
  shown = next;
}

// A message assembled in a signal handler, without allocating.
struct Line {
  char buf[1400];
  std::size_t len = 0;

  void add(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof buf - 1 - len);
    std::memcpy(buf + len, s.data(), n);
    len += n;
  }
  void num(long v, int width) {
    char d[24];
    int n = 0;
    do {
      d[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0 || n < width);
    while (n > 0)
      add(std::string_view(&d[--n], 1));
  }
  // The log's "YYYY/MM/DD HH:MM:SS ", `offset` seconds east of UTC.
  void prefix(long offset) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long secs = static_cast<long long>(now.tv_sec) + offset;
    long long days = secs / 86400;
    long rem = static_cast<long>(secs % 86400);
    if (rem < 0) {
      rem += 86400;
      --days;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = static_cast<long>(z - era * 146097);
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = static_cast<long>(yoe + era * 400) + (month <= 2);
    num(year, 4);
    add("/");
    num(month, 2);
    add("/");
    num(day, 2);
    add(" ");
    num(rem / 3600, 2);
    add(":");
    num(rem / 60 % 60, 2);
    add(":");
    num(rem % 60, 2);
    add(" ");
  }
  void write() {
    buf[len++] = '\n';
    const char* p = buf;
    std::size_t left = len;
    while (left > 0) {
      const ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
};

std::string_view signalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

// The line a first signal during an exchange gets: "interrupted by
// SIGINT: waiting up to 10s for the module's reply to SM?GL; interrupt
// again to stop now".
void writeNotice() {
  const Texts& t = texts[shown];
  Line line;
  line.prefix(LocalZoneOffset());
  line.add("interrupted by ");
  line.add(signalName(caught));
  line.add(": waiting up to ");
  line.add(wait_text);
  line.add("s for the module's reply to ");
  line.add(t.command);
  line.add("; interrupt again to stop now");
  line.write();
}

// The last line of a run that stops now: what is known of its state. Its
// time is in UTC while the zone has not been read.
[[noreturn]] void stopNow(std::string_view why, int status) {
  const Texts& t = texts[shown];
  Line line;
  line.prefix(LocalZoneOffset());
  line.add(why);
  if (in_exchange != 0) {
    line.add(t.command);
    line.add(" went out, its outcome is unknown");
  } else {
    line.add("stopped between commands");
  }
  if (t.progress[0] != '\0') {
    line.add("; ");
    line.add(t.progress);
  }
  line.write();
  ::_exit(status);
}

void onSignal(int sig) {
  if (caught != 0) {
    // The operator asked twice: the exchange in progress is not awaited.
    Line why;
    why.add("interrupted again by ");
    why.add(signalName(sig));
    why.add(": ");
    stopNow(std::string_view(why.buf, why.len), 128 + sig);
  }
  caught = sig;
  if (in_exchange == 0) return;
  // Its time needs the local zone, which only the main thread can read.
  if (LocalZoneKnown()) {
    writeNotice();
  } else {
    notice_due = 1;
  }
  itimerval bound{};
  const double wait = std::min(wait_seconds, 1e8);
  bound.it_value.tv_sec = static_cast<time_t>(wait);
  bound.it_value.tv_usec = static_cast<suseconds_t>(
      (wait - static_cast<double>(bound.it_value.tv_sec)) * 1e6);
  if (bound.it_value.tv_sec == 0 && bound.it_value.tv_usec == 0) {
    bound.it_value.tv_usec = 1;
  }
  armed = 1;
  ::setitimer(ITIMER_REAL, &bound, nullptr);
}

char alarm_why[96] = {};  // "no reply within 10s of the interrupt: "

void onAlarm(int) {
  // Only a first signal during an exchange sets the timer; the reply that
  // came since has disarmed it, but might have raced with it.
  if (in_exchange == 0 || caught == 0) return;
  stopNow(alarm_why, 128 + caught);
}

}  // namespace

void CatchInterrupts(double sts_timeout) {
  wait_seconds = sts_timeout > 0 ? sts_timeout : kInterruptGrace;
  put(alarm_why,
      fmt::format("no reply within {}s of the interrupt: ", wait_seconds));
  put(wait_text, fmt::format("{}", wait_seconds));
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  // No SA_RESTART: a blocking call ends with EINTR, which every one of
  // the tools' calls takes as "try again", so that the link's waits can
  // write the line a handler left (HeedInterrupts). The run stops at the
  // next exchange, or when the wait after the first signal runs out.
  sa.sa_flags = 0;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) {
    ::sigaddset(&sa.sa_mask, sig);
  }
  ::sigaddset(&sa.sa_mask, SIGALRM);
  for (int sig : kSignals) {
    struct sigaction old {};
    // nohup and a shell's background jobs ignore some of them on purpose.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(sig, &sa, nullptr);
  }
  struct sigaction alarm = sa;
  alarm.sa_handler = onAlarm;
  ::sigaction(SIGALRM, &alarm, nullptr);
}

void Awaiting(std::string_view command, bool cut) {
  const int next = 1 - shown;
  // The command is all that changes; the progress is carried over.
  if (std::strcmp(texts[next].progress, texts[shown].progress) != 0) {
    std::memcpy(texts[next].progress, texts[shown].progress,
                sizeof texts[next].progress);
  }
  put(texts[next].command, command);
  if (cut) {
    const std::size_t n = std::strlen(texts[next].command);
    if (n + 4 <= sizeof texts[next].command) {
      std::memcpy(texts[next].command + n, "...", 4);
    }
  }
  shown = next;
  in_exchange = 1;
}

void HeedInterrupts() {
  if (notice_due == 0) return;
  ReadLocalZone();
  notice_due = 0;
  writeNotice();
}

void Answered() {
  HeedInterrupts();
  in_exchange = 0;
  // From here no signal sets the timer; one set before is stopped.
  if (armed == 0) return;
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  armed = 0;
}

void SetProgress(std::string_view progress) {
  update([&](Texts& t) { put(t.progress, progress); });
}

void Complete() {
  complete = true;
}

int Interrupted() {
  return caught;
}

std::optional<Error> InterruptError() {
  const int sig = caught;
  if (sig == 0) return std::nullopt;
  told = true;
  Error err = Errorf("interrupted by {}", signalName(sig));
  err.kind = ErrorKind::Stopped;
  return err;
}

int InterruptStatus(int status) {
  const int sig = caught;
  if (sig == 0 || (complete && status == 0)) return status;
  if (!told) Logf("interrupted by {}", signalName(sig));
  told = true;
  return 128 + sig;
}

}  // namespace base
