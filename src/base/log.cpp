#include "base/log.hpp"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "base/fd.hpp"

namespace base {

namespace {

// Set before `zone_known`, so that a handler that sees the one sees both.
volatile sig_atomic_t zone_offset = 0;
volatile sig_atomic_t zone_known = 0;

void noteZone(const struct tm& t) {
  if (zone_known != 0) return;
  zone_offset = static_cast<sig_atomic_t>(t.tm_gmtoff);
  zone_known = 1;
}

}  // namespace

void ReadLocalZone() {
  if (zone_known != 0) return;
  const time_t now = ::time(nullptr);
  struct tm t {};
  ::localtime_r(&now, &t);
  noteZone(t);
}

bool LocalZoneKnown() {
  return zone_known != 0;
}

int LocalZoneOffset() {
  return zone_offset;
}

std::string LogLine(std::string_view message) {
  time_t now = ::time(nullptr);
  struct tm t {};
  ::localtime_r(&now, &t);
  noteZone(t);
  std::string line =
      fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  line += message;
  if (line.back() != '\n') line += '\n';
  return line;
}

void Log(std::string_view message) {
  // A log that cannot be written has no one to report to.
  WriteAll(STDERR_FILENO, LogLine(message));
}

void Fatal(std::string_view message) {
  if (FatalNote != nullptr) FatalNote(message);
  Log(message);
  // No clean-up: the process exit releases the connection and its lock.
  std::_Exit(FatalStatus);
}

}  // namespace base
