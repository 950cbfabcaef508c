// The one smsim runner of the end-to-end tests.

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Standard output goes to smsim.out in `dir` and the log to `log`, or to smsim.log in `dir` when
// `log` is empty. The argument list starts with the program's own name, so `args` follow it.
Spawn smsimSpawn(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& log) {
  Spawn s{BinDir() + "/smsim",
          {"smsim"},
          dir,
          {},
          {},
          dir + "/smsim.out",
          log.empty() ? dir + "/smsim.log" : log};
  s.args.insert(s.args.end(), args.begin(), args.end());
  return s;
}

}  // namespace

Smsim::Smsim(const std::string& dir, const std::vector<std::string>& args,
             const std::string& log)
    : Smsim(smsimSpawn(dir, args, log)) {}

// Returns once the log holds "ready: " or the child has ended, so a failed start does not use up
// the whole wait. Callers must ask Ready().
Smsim::Smsim(const Spawn& spawn)
    : log_(spawn.err_file), out_(spawn.out_file), child_(spawn) {
  auto ready = [&] { return Log().find("ready: ") != std::string::npos; };
  Eventually([&] { return ready() || child_.Poll().has_value(); });
  // Looked up again, because the wait can also end without the ready line.
  ready_ = ready();
}

// Gives smsim ten seconds. If it is still running then, the test fails and the child is killed.
// The result is -1 when there is no exit status.
int Smsim::Stop(int sig) {
  std::optional<int> status =
      child_.Signal(sig, Clock::now() + std::chrono::seconds(10));
  if (!status && child_.Started()) {
    ADD_FAILURE() << "smsim did not stop on signal " << sig;
    status = child_.Kill();
  }
  return status.value_or(-1);
}

std::optional<int> Smsim::Wait(std::chrono::milliseconds limit) {
  return child_.Finish(Clock::now() + limit);
}

std::string Smsim::TcpDevice() const {
  std::smatch m;
  // Named because the matches in `m` point into this string.
  const std::string log = Log();
  if (!std::regex_search(
          log, m, std::regex("listening on tcp (127\\.0\\.0\\.1:[0-9]+)"))) {
    ADD_FAILURE() << "no TCP listener in the log:\n" << log;
    return "";
  }
  return m[1];
}

std::unique_ptr<Smsim> SmsimOn(Link link, const Workdir& w,
                               const std::vector<std::string>& extra,
                               const std::string& settings_extra) {
  std::vector<std::string> args;
  if (link == Link::Unix) args = {"--unix", w.path + "/sm.sock"};
  if (link == Link::Tcp) args = {"--tcp", "127.0.0.1:0"};
  if (link == Link::Pty) args = {"--pty", w.path + "/pty"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto sim = std::make_unique<Smsim>(w.path, args);
  if (!sim->Ready()) ADD_FAILURE() << "smsim did not start:\n" << sim->Log();
  // `--tcp` asks for port 0, so the real port is known only from the log. For the other links
  // args[1] is the path, which is why `extra` goes behind it.
  sim->device = link == Link::Tcp ? sim->TcpDevice() : args[1];
  WriteSettings(w, "device = \"" + sim->device + "\"\n" + settings_extra);
  return sim;
}

}  // namespace e2e
