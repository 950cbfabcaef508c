#include "base/log.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "base/fd.hpp"

namespace base {

std::string LogLine(std::string_view message) {
  time_t now = ::time(nullptr);
  struct tm t {};
  ::localtime_r(&now, &t);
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
