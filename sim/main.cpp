// smsim: a security module simulator for the tools' tests and for trying
// them out. It answers the module's command set from an in-memory module
// on a Unix-domain socket, a TCP port and a pseudo-terminal, one client at
// a time on each, in one thread. Not a security module: no cryptography;
// the module lives in memory, or in a state file with --state.
// doc/smsim.md describes its replies and file formats.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/fd.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "base/stdfds.hpp"
#include "base/text.hpp"
#include "module.hpp"
#include "seed.hpp"
#include "serve.hpp"
#include "state.hpp"
#include "version.hpp"

namespace {

// Printed by usageError after the problem and by help in front of kHelp. Nothing ties this text,
// kHelp and kOptions together, so a new option has to be entered in all three.
constexpr std::string_view kUsage =
    "usage: smsim [--unix PATH] [--tcp [HOST:]PORT] [--pty LINK]\n"
    "             [--keys FILE] [--state FILE] [--fail XX=NN]...\n"
    "             [--delay-ms N]"
    " [--drop-after N] [--zero-prefix] [--journal FILE]\n"
    "             [--fail-dir-flush]\n";

// The raw string opens with a line break, which leaves a blank line after kUsage when help joins
// the two.
constexpr std::string_view kHelp = R"(
A stand-in for the security module, for tests and demonstrations. It answers
the module's command set (SM?GL SM?KQ SM?GA SM?KC SM?KR SM?KL SM?KF SM?CIH)
from an in-memory module: no cryptography, and nothing kept after it ends
unless --state names a file to keep the module in.

Listeners (at least one; any combination, one client at a time on each):
  --unix PATH        a Unix-domain socket at PATH (a stale socket there is
                     replaced, anything else refused); device = "PATH"
  --tcp [HOST:]PORT  TCP on an IPv4 address, 127.0.0.1 when HOST is left out;
                     5100 is the simulator port of the settings, port 0
                     takes a free port (the log names it); the tools reach
                     it with device = "HOST:PORT"
  --pty LINK         a pseudo-terminal; LINK becomes a symbolic link to its
                     slave side, so device = "LINK" takes the tools' serial
                     path (stty, flock); a link to a terminal that is gone
                     is replaced, anything else at LINK refused

The module:
  --keys FILE        seed the module from a simulator key file (the format of
                     inventory's simulator_init); SLOT= and KMC= place keys
                     in named slots, ACT= IUT= CLM= ULM= add attributes
  --state FILE       keep the module in FILE: slots, keys and credit are
                     read from it at start and every change is saved to it
                     before its reply (status 40 when it cannot be); a
                     missing FILE is made, from --keys or empty; --keys with
                     an existing FILE is refused, and so is a read-only
                     FILE; one smsim per FILE, by a lock on FILE.lock

For tests:
  --fail XX=NN       answer every SM?XX command with status NN (two digits)
                     and no fields, without executing it; repeatable
                     (XX=CI for SM?CIH)
  --delay-ms N       hold each reply back N milliseconds
  --drop-after N     hang up in the middle of the Nth reply (counted over
                     all listeners); a pseudo-terminal is replaced by a new
                     one behind the same LINK
  --zero-prefix      send one 0x00 byte before every network reply
  --journal FILE     append one line per command received: arrival time
                     (UTC), listener, reply status, command text quoted;
                     FILE is a regular file, created mode 0600; a symbolic
                     link or anything else refused; a line that cannot be
                     written stops smsim (status 1) before its reply
  --fail-dir-flush   with --state: every flush of the state file's
                     directory after its rename fails (EIO), as on a failing
                     disk; the change then stands in the file unanswered and
                     smsim stops (status 1)

  --help             this text
  --version          the version

The tools' setting sts_timeout (seconds, an integer or a decimal; absent or 0
for none) bounds how long they wait for smsim, as for the module.

smsim writes its log to standard error and stops cleanly on SIGINT, SIGTERM
or SIGHUP, removing its socket and link. Exit status: 0 after a signal, 1
when it cannot start, a journal line cannot be written or a saved change
may not last.
/usr/share/doc/tally/smsim.md describes the replies and file formats.
)";

// What parseOptions gathers. `setup` goes on to sim::Serve, while main itself acts on the rest
// before serving starts.
struct Options {
  sim::Setup setup;
  // Empty stands for "not given", here and in `state`, so "--keys=" has the same effect as leaving
  // the option out.
  std::string keys;
  std::string state;
  // Two command letters to status, the form Module::fail takes; main copies it there.
  std::map<std::string, int> fail;
  bool fail_dir_flush = false;
};

// Does not return, so callers carry on below it as if the value they tested were good.
[[noreturn]] void usageError(const std::string& problem) {
  base::WriteAll(STDERR_FILENO, fmt::format("smsim: {}\n{}", problem, kUsage));
  std::exit(1);
}

// Reads `text` as a whole decimal number or ends the program with a usage error naming `opt`.
// std::from_chars skips no blanks and takes no plus sign, so " 5" and "+5" are refused.
long number(std::string_view opt, std::string_view text, long max) {
  long v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // With "12x" parsing succeeds but p stops at the "x", short of the end; a value too large for
  // long sets ec. A minus sign does parse, hence the test for v < 0.
  if (text.empty() || ec != std::errc{} || p != text.data() + text.size() ||
      v < 0 || v > max) {
    usageError(fmt::format("{}: {} is not a number from 0 to {}", opt,
                           base::Quote(text), max));
  }
  return v;
}

// Runs as soon as the argument is reached: a mistake before --help is still reported, arguments
// after it are never looked at.
[[noreturn]] void help(Options&, const std::string&) {
  base::WriteAll(STDOUT_FILENO, std::string(kUsage) + std::string(kHelp));
  std::exit(0);
}

[[noreturn]] void version(Options&, const std::string&) {
  base::WriteAll(STDOUT_FILENO, "smsim " TALLY_VERSION "\n");
  std::exit(0);
}

void addTcp(Options& o, const std::string& v) {
  std::size_t colon = v.rfind(':');
  sim::TcpAddress t{colon == std::string::npos ? "" : v.substr(0, colon), 0};
  if (t.host.empty()) t.host = "127.0.0.1";
  // Only there for inet_pton to write to; the address is kept as text.
  in_addr probe{};
  if (::inet_pton(AF_INET, t.host.c_str(), &probe) != 1) {
    usageError(fmt::format("--tcp {}: {} is not an IPv4 address", v,
                           base::Quote(t.host)));
  }
  std::string port = colon == std::string::npos ? v : v.substr(colon + 1);
  t.port = static_cast<std::uint16_t>(number("--tcp", port, 65535));
  o.setup.tcp.push_back(t);
}

void addFail(Options& o, const std::string& v) {
  // The size is tested first, which keeps the indexes 0 to 4 inside the string.
  bool ok = v.size() == 5 && v[2] == '=' && v[0] >= 'A' && v[0] <= 'Z' &&
            v[1] >= 'A' && v[1] <= 'Z' && base::IsDigit(v[3]) &&
            base::IsDigit(v[4]);
  if (!ok)
    usageError("--fail wants XX=NN: two capitals and two digits, as GL=40");
  // "GL=40" stores 4 * 10 + 0 = 40 under "GL". Giving the same letters again replaces the earlier
  // status.
  o.fail[v.substr(0, 2)] = (v[3] - '0') * 10 + (v[4] - '0');
}

// One command-line option: its name, whether it takes a value, and what
// it does.
struct Option {
  std::string_view name;
  bool takes_value;
  // A plain function pointer, so entries in kOptions may be functions or lambdas without captures.
  // `value` is "" for an option that takes none.
  void (*apply)(Options& o, const std::string& value);
};

// Names are matched whole, so an abbreviation such as "--jour" is unknown.
constexpr Option kOptions[] = {
    {"--help", false, help},
    {"-h", false, help},
    {"--version", false, version},
    {"--unix", true,
     [](Options& o, const std::string& v) { o.setup.unix_paths.push_back(v); }},
    {"--tcp", true, addTcp},
    {"--pty", true,
     [](Options& o, const std::string& v) { o.setup.pty.push_back(v); }},
    {"--keys", true, [](Options& o, const std::string& v) { o.keys = v; }},
    {"--state", true, [](Options& o, const std::string& v) { o.state = v; }},
    {"--journal", true,
     [](Options& o, const std::string& v) { o.setup.journal = v; }},
    {"--fail", true, addFail},
    {"--delay-ms", true,
     [](Options& o, const std::string& v) {
       o.setup.delay_ms = number("--delay-ms", v, 600000);
     }},
    {"--drop-after", true,
     [](Options& o, const std::string& v) {
       o.setup.drop_after = number("--drop-after", v, 1000000000);
     }},
    {"--zero-prefix", false,
     [](Options& o, const std::string&) { o.setup.zero_prefix = true; }},
    {"--fail-dir-flush", false,
     [](Options& o, const std::string&) { o.fail_dir_flush = true; }},
};

// The pointer leads into the constant table and stays valid; nullptr means no such option.
const Option* findOption(std::string_view name) {
  for (const Option& o : kOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Applies the options from left to right. The listener options add to their lists, while for
// --keys, --state, --journal and the numeric ones the last value wins.
Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inline_value;  // "--tcp=5100"
    // Only the first "=" splits, so "--fail=GL=40" becomes "--fail" with the value "GL=40".
    if (std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const Option* opt = findOption(arg);
    if (opt == nullptr) {
      usageError(fmt::format("unknown argument {}", base::Quote(arg)));
    }
    // Tests whether a value was attached, not whether it is empty: "--zero-prefix=" is refused
    // too.
    if (!opt->takes_value && inline_value) usageError(arg + " takes no value");
    if (opt->takes_value && !inline_value) {
      if (i + 1 >= argc) usageError(arg + " needs a value");
      // The next argument is taken whatever it looks like: "--unix --pty" names a socket "--pty".
      // Advancing i keeps it from being read as an option as well.
      inline_value = argv[++i];
    }
    opt->apply(o, inline_value.value_or(""));
  }
  // Checks across options wait until the loop is done, so the order on the command line does not
  // matter.
  if (o.fail_dir_flush && o.state.empty()) {
    usageError("--fail-dir-flush needs --state FILE");
  }
  if (o.setup.unix_paths.empty() && o.setup.tcp.empty() &&
      o.setup.pty.empty()) {
    usageError("no listener: give --unix, --tcp or --pty");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  base::OpenStdFds();  // Before anything can take descriptor 0, 1 or 2.
  Options opt = parseOptions(argc, argv);
  sim::Module module;
  // Handle looks for forced statuses in the module, not in the options.
  module.fail = opt.fail;
  std::optional<sim::StateFile> state;
  if (!opt.state.empty()) {
    auto opened = sim::StateFile::Open(opt.state, module);
    // The lines after this, as after the other Fatalf calls, rely on it not returning: `*opened`
    // is used without another check.
    if (!opened) base::Fatalf("{}", opened.error().Text());
    state.emplace(std::move(*opened));
    // Can only be asked after Open, which finds out whether the file was there.
    if (state->Existed() && !opt.keys.empty()) {
      base::Fatalf(
          "--keys {} and --state {}: the state file already holds "
          "the module; give --keys only to make a new state file",
          opt.keys, opt.state);
    }
    if (opt.fail_dir_flush) state->FailDirectoryFlush();
    // Points into `state`, so it is taken after the move into the optional. `state` must then stay
    // put until Serve has returned.
    opt.setup.state = &*state;
  }
  if (!opt.keys.empty()) {
    // Before any listener, so that a bad file leaves nothing behind.
    auto seeded = sim::LoadKeyFile(module, opt.keys);
    if (!seeded) base::Fatalf("{}", seeded.error().Text());
    // The texts a successful load returns are only logged; they do not stop the start.
    for (const std::string& w : *seeded) {
      base::Logf("key file {}: {}", opt.keys, w);
    }
  }
  if (state && state->Existed()) {
    base::Logf("state file {}: read", opt.state);
  } else if (state) {
    // Saving comes after the key file is loaded, so a new state file starts out with the seeded
    // keys. Save returns a value when it failed and nothing when it worked, the reverse of the
    // results tested above.
    if (auto failed = state->Save(module)) {
      base::Fatalf("--state {}: {}", opt.state, failed->error.Text());
    }
    base::Logf("state file {}: made", opt.state);
  }
  // What Serve returns becomes the exit status.
  return sim::Serve(module, opt.setup);
}
