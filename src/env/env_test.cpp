#include "env/env.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing.hpp"
#include "env/env_internal.hpp"
#include "tests/support/net.hpp"

namespace env {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in namespace
// env, next to the types they print, and outside the nested namespaces. With "{:?}" strings come
// out quoted and escaped, so an empty text or a stray space shows in a failure message.
void PrintTo(const API& a, std::ostream* os) {
  *os << fmt::format("{{Name:{:?} URL:{:?} Token:{:?} Portals:{} Debug:{}}}",
                     a.Name, a.URL, a.Token, a.Portals, a.Debug);
}

// Prints each field of Settings, so that a failed comparison of two whole values shows which one
// differs. A field added to Settings has to be added here too, or a difference in it would print
// as two equal texts.
void PrintTo(const Settings& v, std::ostream* os) {
  *os << fmt::format(
      "{{APIEnable:{} Device:{:?} Simulator:{:?} SimulatorInit:{:?} "
      "STSDebug:{} STSTimeout:{} Remote:[",
      v.APIEnable, v.Device, v.Simulator, v.SimulatorInit, v.STSDebug,
      v.STSTimeout);
  for (const auto& [name, api] : v.Remote) {
    *os << fmt::format("{:?}: ", name);
    // Calls the overload for API, which therefore has to be declared above this function.
    PrintTo(api, os);
    *os << " ";
  }
  *os << "]}";
}

namespace internal {

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// One entry of a settings directory: a file with its content, a directory,
// a symbolic link to `content`, or a Unix-domain socket.
struct Entry {
  // The kind decides what `content` means: the bytes of a file or the target of a link. For a
  // directory or a socket it is not used.
  enum Kind { kFile, kDir, kLink, kSocket };
  std::string name;
  std::string content;
  // The default lets the cases write a plain file as just {name, content}.
  Kind kind = kFile;
};

void make(const std::string& dir, const Entry& e) {
  std::string path = dir + "/" + e.name;
  switch (e.kind) {
    case Entry::kFile: {
      std::ofstream(path, std::ios::binary) << e.content;
      break;
    }
    case Entry::kDir:
      fs::create_directory(path);
      break;
    case Entry::kLink:
      fs::create_symlink(e.content, path);
      break;
    case Entry::kSocket: {
      const int fd = support::BindUnix(path);
      ASSERT_GE(fd, 0);
      ::close(fd);  // The socket file stays, with no one listening.
      break;
    }
  }
}

// What convert returns for an empty table. STSDebug, STSTimeout and SimulatorInit keep their
// member defaults of false, 0 and empty.
Settings defaults() {
  Settings v;
  v.APIEnable = {"API"};
  v.Device = "/dev/ttyACM0";
  v.Simulator = std::string(kSimulatorDefault);
  // The entry is there although no file mentions it: convert adds one to Remote for each name in
  // APIEnable, and that list falls back to "API".
  v.Remote = {{"API", API{"API", "", "", {}, false}}};
  return v;
}

// Loads a directory holding `entries`.
base::Result<Settings> loadWith(const std::vector<Entry>& entries) {
  base::TempDir dir;
  for (const Entry& e : entries)
    make(dir.path, e);
  // The result owns its strings, so it stays valid after `dir` is destroyed on return.
  return Load(dir.path);
}

// The settings of a file holding `content`.
base::Result<Settings> loadToml(const std::string& content) {
  // Goes past the file search and the size bound, neither of which matters to tests of values.
  return Parse(content);
}

// The address is set by a macro at build time, so the test fixes the port alone. ":5100" is 5
// characters long, and a size above 5 therefore means that something stands before the colon.
TEST(Load, BuiltInSimulatorAddressUsesPort5100) {
  EXPECT_TRUE(kSimulatorDefault.ends_with(":5100")) << kSimulatorDefault;
  EXPECT_GT(kSimulatorDefault.size(), 5u);
}

// Each file sets a different device, so Device tells which one was chosen. The extension decides
// the order of the search but not the format: the content is parsed as TOML even in tally.json.
TEST(Load, FindsTheFileByBaseName) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string device;
  };
  // The search builds exact paths and asks stat about each, which explains the last cases. A
  // dangling link fails stat because stat follows links, "tally.conf" has an extension that is not
  // in the list, and "Tally.json" and "tally.TOML" differ in case, which counts on a
  // case-sensitive file system.
  const Case cases[] = {
      {"toml only",
       {{"tally.toml", "device = \"/dev/ttyUSB0\""}},
       "/dev/ttyUSB0"},
      {"json comes first and is read as TOML",
       {{"tally.toml", "device = \"/dev/toml\""},
        {"tally.json", "device = \"/dev/json\""}},
       "/dev/json"},
      {"yaml before toml is not wanted, but first",
       {{"tally.yaml", "device = 'yaml'"}, {"tally.yml", "device = 'yml'"}},
       "yaml"},
      {"ini before the bare name",
       {{"tally.ini", "device = 'ini'"}, {"tally", "device = 'bare'"}},
       "ini"},
      {"dotenv before env",
       {{"tally.env", "device = 'env'"}, {"tally.dotenv", "device = 'dotenv'"}},
       "dotenv"},
      {"bare name alone", {{"tally", "device = \"/dev/plain\""}}, "/dev/plain"},
      {"directory skipped",
       {{"tally.json", "", Entry::kDir}, {"tally.toml", "device = 'toml'"}},
       "toml"},
      {"dangling link counts as absent",
       {{"tally.json", "/nonexistent/tally", Entry::kLink},
        {"tally.toml", "device = 'toml'"}},
       "toml"},
      {"link to a file is followed",
       {{"real.conf", "device = 'linked'"},
        {"tally.toml", "real.conf", Entry::kLink}},
       "linked"},
      {"other names ignored",
       {{"Tally.json", "device = 'wrong'"},
        {"tally.conf", "device = 'wrong'"},
        {"tally.TOML", "device = 'wrong'"},
        {"tally.hcl", "device = 'hcl'"}},
       "hcl"},
  };
  for (const Case& c : cases) {
    base::Result<Settings> got = loadWith(c.entries);
    // An assertion rather than an expectation, because reading got->Device from a result that
    // holds an error would be undefined. It ends the whole test, so the cases after a failed one
    // are not run.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->Device, c.device) << c.name;
  }
}

// Compares complete Settings values, so a key that wrongly changes some other field fails as well.
TEST(Load, WholeFile) {
  struct Case {
    const char* name;
    std::string toml;
    std::function<void(Settings&)> want;  // Changes to the defaults.
  };
  // In the clash cases the place in the file does not matter, because foldInto takes other
  // spellings in byte order and the lower-case one last. "DEVICE" sorts before "Device", so
  // "Device" wins though it is written first. In the last case the text under "Remote" is stored
  // first and then replaced by the table under "remote".
  const Case cases[] = {
      {"empty file", "", [](Settings&) {}},
      {"comments only", "# nothing here\n\n", [](Settings&) {}},
      {"every key",
       "api_enable = ['north']\n"
       "device = '127.0.0.1:5100'\n"
       "simulator = '10.1.2.3:5100'\n"
       "simulator_init = 'etc/keys.txt'\n"
       "sts_debug = true\n"
       "sts_timeout = 2.5\n"
       "[remote.north]\n"
       "url = 'https://north.example/'\n"
       "token = 'secret'\n"
       "portals = ['p1', 'p2']\n"
       "debug = 'T'\n",
       [](Settings& v) {
         v.APIEnable = {"north"};
         v.Device = "127.0.0.1:5100";
         v.Simulator = "10.1.2.3:5100";
         v.STSTimeout = 2.5;
         v.SimulatorInit = "etc/keys.txt";
         v.STSDebug = true;
         // The fields of API in order: Name, URL, Token, Portals, Debug. Debug is true because the
         // text 'T' is one of the accepted spellings.
         v.Remote = {{"north", API{"north",
                                   "https://north.example/",
                                   "secret",
                                   {"p1", "p2"},
                                   true}}};
       }},
      {"keys in any case",
       "API_Enable = 'North'\nDEVICE = '/dev/ttyS1'\nSimulator = 'h:1'\n"
       "Simulator_Init = 'k'\nSTS_DEBUG = 'True'\n"
       "[REMOTE.nORTH]\nURL = 'u'\nToken = 't'\nPORTALS = 'a'\nDebug = true\n",
       [](Settings& v) {
         // Case is folded in keys but not in values, so the name stays "North". It still finds the
         // table written as "nORTH", because find folds the path "remote.North.url" before walking
         // it.
         v.APIEnable = {"North"};
         v.Device = "/dev/ttyS1";
         v.Simulator = "h:1";
         v.SimulatorInit = "k";
         v.STSDebug = true;
         // The text 'a' is split into words, which gives a list of one portal.
         v.Remote = {{"North", API{"North", "u", "t", {"a"}, true}}};
       }},
      {"byte-order mark ignored",
       "\xEF\xBB\xBF"
       "device = 'bom'\n",
       [](Settings& v) { v.Device = "bom"; }},
      {"empty device and simulator take the defaults",
       "device = ''\nsimulator = ''\nsimulator_init = ''\n", [](Settings&) {}},
      {"device that is a table takes the default",
       "[device]\npath = '/dev/ttyUSB0'\n", [](Settings&) {}},
      {"unknown keys ignored", "colour = 'blue'\n[extra]\ndevice = 'no'\n",
       [](Settings&) {}},
      // Keys that fold together: the lower-case spelling wins, else the
      // last spelling in byte order; tables are merged.
      {"clash: lower case wins",
       "DEVICE = 'upper'\ndevice = 'lower'\nDevice = 'mixed'\n",
       [](Settings& v) { v.Device = "lower"; }},
      {"clash: last in byte order without a lower-case spelling",
       "Device = 'mixed'\nDEVICE = 'upper'\n",
       [](Settings& v) { v.Device = "mixed"; }},
      {"clash: tables merge",
       "[remote.API]\nurl = 'upper'\nportals = 'x'\n"
       "[remote.api]\nurl = 'lower'\ntoken = 't'\n",
       [](Settings& v) {
         // "API" is folded first and leaves url 'upper' and portals 'x'. Then "api" is merged into
         // the same table: it replaces url and adds token, while portals, which it does not have,
         // stays.
         v.Remote["API"] = API{"API", "lower", "t", {"x"}, false};
       }},
      {"clash: a table against a value",
       "Remote = 'text'\n[remote.API]\nurl = 'u'\n",
       [](Settings& v) { v.Remote["API"].URL = "u"; }},
  };
  for (const Case& c : cases) {
    base::Result<Settings> got = loadToml(c.toml);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    // A fresh copy for each case, so that the changes of one do not reach the next.
    Settings want = defaults();
    c.want(want);
    EXPECT_EQ(*got, want) << c.name;
  }
}

// Uses Device to test how a TOML value of each type becomes text. An empty text cannot be told
// from an unset key here, so values without a text form, such as arrays and tables, give
// "/dev/ttyACM0".
TEST(Load, TextSettings) {
  // The left side is TOML source, the right side the text expected. For 1e23 the shortest digits
  // are "1" with exponent 23, so the point belongs after 24 digits and 23 zeros are added. For
  // 1e-7 the point falls at 1 - 7 = -6, which gives "0.", six zeros and "1". In a time, the
  // fraction .100 is held as 100000000 nanoseconds and loses its trailing zeros. The offset -00:30
  // is -30 minutes: its sign is written separately, since 0 hours could not carry it.
  const std::pair<std::string, std::string> cases[] = {
      {"'/dev/ttyUSB0'", "/dev/ttyUSB0"},
      {"'  spaced  '", "  spaced  "},
      {"\"tab\\there\"", "tab\there"},
      {"42", "42"},
      {"-7", "-7"},
      {"0x1F", "31"},
      {"9223372036854775807", "9223372036854775807"},
      {"1.5", "1.5"},
      {"3.0", "3"},
      {"0.1", "0.1"},
      {"-2.5e-3", "-0.0025"},
      {"1e-7", "0.0000001"},
      {"1e21", "1000000000000000000000"},
      {"1e23", "100000000000000000000000"},
      {"-1.7976931348623157e308", "-17976931348623157" + std::string(292, '0')},
      {"5e-324", "0." + std::string(323, '0') + "5"},
      {"1234.5678", "1234.5678"},
      {"0.001", "0.001"},
      {"123456789012345678.0", "123456789012345680"},
      {"-0.0", "-0"},
      {"inf", "inf"},
      {"-inf", "-inf"},
      {"nan", "nan"},
      {"true", "true"},
      {"false", "false"},
      {"1979-05-27", "1979-05-27"},
      {"07:32:00", "07:32:00"},
      {"1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
      {"07:32:00.100", "07:32:00.1"},
      {"1979-05-27 07:32:00", "1979-05-27T07:32:00"},
      {"1979-05-27t07:32:00.123456789123z", "1979-05-27T07:32:00.123456789Z"},
      {"1979-05-27T00:32:00.999999-07:00", "1979-05-27T00:32:00.999999-07:00"},
      {"1979-05-27T07:32:00+05:30", "1979-05-27T07:32:00+05:30"},
      {"1979-05-27T07:32:00-00:30", "1979-05-27T07:32:00-00:30"},
      {"0001-01-01", "0001-01-01"},
      // Nothing to show: the default.
      {"''", "/dev/ttyACM0"},
      {"['/dev/ttyUSB0']", "/dev/ttyACM0"},
      {"[]", "/dev/ttyACM0"},
      {"{ path = '/dev/ttyUSB0' }", "/dev/ttyACM0"},
  };
  for (const auto& [toml, want] : cases) {
    base::Result<Settings> got = loadToml("device = " + toml + "\n");
    ASSERT_TRUE(got.has_value()) << toml << ": " << got.error().Text();
    EXPECT_EQ(got->Device, want) << toml;
  }
}

// A TOML boolean counts as it is, and a string counts as true for six exact spellings: "1", "t",
// "T", "TRUE", "true" and "True". Everything else is false without an error, including the integer
// 1, other mixtures of case such as 'tRUE', and text with a space around it.
TEST(Load, BooleanSettings) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true},     {"false", false},
      {"'1'", true},      {"'t'", true},
      {"'T'", true},      {"'TRUE'", true},
      {"'true'", true},   {"'True'", true},
      {"'0'", false},     {"'f'", false},
      {"'False'", false}, {"'tRUE'", false},
      {"'yes'", false},   {"' true'", false},
      {"''", false},      {"1", false},
      {"0", false},       {"1.0", false},
      {"[true]", false},  {"{ on = true }", false},
  };
  for (const auto& [toml, want] : cases) {
    // The same value goes into the top-level key and the remote one. sts_debug has to come first,
    // because below the [remote.API] header it would belong to that table.
    base::Result<Settings> got = loadToml(
        fmt::format("sts_debug = {}\n[remote.API]\ndebug = {}\n", toml, toml));
    ASSERT_TRUE(got.has_value()) << toml << ": " << got.error().Text();
    EXPECT_EQ(got->STSDebug, want) << toml;
    // The entry exists because api_enable is unset and falls back to "API". The [] operator would
    // otherwise insert an empty entry, whose Debug is false.
    EXPECT_EQ(got->Remote["API"].Debug, want) << toml;
  }
}

TEST(Load, TimeoutSettings) {
  const std::pair<const char*, double> cases[] = {
      {"5", 5},
      {"2.5", 2.5},
      {"0.2", 0.2},
      {"1e-3", 0.001},
      {"0x10", 16},
      {"+7", 7},
      {"0", 0},
      {"0.0", 0},
      {"-1", 0},
      {"-0.5", 0},
      {"nan", 0},
      {"inf", 0},
      {"-inf", 0},
      {"true", 0},
      {"[5]", 0},
      {"{ s = 5 }", 0},
      {"1979-05-27", 0},
      // A string that holds a decimal number is that number.
      {"'5'", 5},
      {"\"2.5\"", 2.5},
      {"'+7'", 7},
      {"'007'", 7},
      {"'-1'", 0},
      {"'0'", 0},
      {"'0.0'", 0},
      {"'1e400'", 0},
      {"'1e3'", 0},
      {"'0x10'", 0},
      {"' 5'", 0},
      {"'5 '", 0},
      {"'5s'", 0},
      {"'.5'", 0},
      {"'5.'", 0},
      {"''", 0},
      {"'inf'", 0},
      {"'nan'", 0},
      {"'++5'", 0},
      {"'-'", 0},
  };
  for (const auto& [toml, want] : cases) {
    base::Result<Settings> got =
        loadToml(fmt::format("sts_timeout = {}\n", toml));
    ASSERT_TRUE(got.has_value()) << toml << ": " << got.error().Text();
    EXPECT_EQ(got->STSTimeout, want) << toml;
  }
  base::Result<Settings> got = loadToml("STS_Timeout = 3\n");
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->STSTimeout, 3);
  got = loadToml("");
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->STSTimeout, 0);
}

// A string is split at white space, including the no-break space and U+3000, while array elements
// are kept whole: 'a b' gives two names, ['a b'] one. An empty string is a list without names, but
// an empty array or a table counts as no list and brings back the default "API". Array elements
// with no text form, such as [1] or { a = 1 }, become empty names instead of being dropped.
TEST(Load, ListSettings) {
  // Each name of APIEnable gets a Remote entry, here all empty.
  const std::pair<std::string, Strings> cases[] = {
      {"'north south'", {"north", "south"}},
      {"''", {}},
      {"'   '", {}},
      {"\" \\t a\\n  b\\r\\nc \\u00A0d\\u3000e \"", {"a", "b", "c", "d", "e"}},
      {"'x\u00e9y'", {"x\u00e9y"}},
      {"['a', 'b']", {"a", "b"}},
      {"['a b']", {"a b"}},
      {"['x', 'x']", {"x", "x"}},
      {"['API', 'api']", {"API", "api"}},
      {"[1, 2.5, true, 'x', [1], { a = 1 }, '']",
       {"1", "2.5", "true", "x", "", "", ""}},
      {"7", {"7"}},
      {"2.5", {"2.5"}},
      {"false", {"false"}},
      {"1979-05-27", {"1979-05-27"}},
      // No list at all: the default.
      {"[]", {"API"}},
      {"{ north = true }", {"API"}},
  };
  for (const auto& [toml, names] : cases) {
    base::Result<Settings> got = loadToml("api_enable = " + toml + "\n");
    ASSERT_TRUE(got.has_value()) << toml << ": " << got.error().Text();
    // Built as a map because repeated names share one entry: ['x', 'x'] stays two names in
    // APIEnable but gives a single key in Remote. "API" and "api" are different keys and give two.
    std::map<std::string, API> remote;
    for (const std::string& name : names)
      remote[name] = API{name, "", "", {}, false};
    EXPECT_EQ(got->APIEnable, names) << toml;
    EXPECT_EQ(got->Remote, remote) << toml;
  }
}

// Each enabled name is looked up as the dotted path "remote.<name>.<field>", ignoring case, and a
// path that leads nowhere gives an empty field. This is why a name that itself holds a dot, "a.b",
// reads the nested table [remote.a.b], and why "API" and "api" both read [remote.api]. Unlike
// api_enable, portals has no default, so an empty array stays an empty list.
TEST(Load, RemoteEntries) {
  struct Case {
    const char* name;
    std::string toml;
    std::map<std::string, API> want;
  };
  const Case cases[] = {
      {"default name read from [remote.API]",
       "[remote.API]\nurl = 'u'\ntoken = 't'\nportals = ['p']\ndebug = true\n",
       {{"API", {"API", "u", "t", {"p"}, true}}}},
      {"default name read from [remote.api]",
       "[remote.api]\nurl = 'u'\n",
       {{"API", {"API", "u", "", {}, false}}}},
      {"dotted keys",
       "remote.API.url = 'd'\n",
       {{"API", {"API", "d", "", {}, false}}}},
      {"inline tables",
       "remote = { API = { token = 'i' } }\n",
       {{"API", {"API", "", "i", {}, false}}}},
      {"portals as words",
       "[remote.API]\nportals = 'a b'\n",
       {{"API", {"API", "", "", {"a", "b"}, false}}}},
      {"portals empty",
       "[remote.API]\nportals = []\n",
       {{"API", {"API", "", "", {}, false}}}},
      {"portals as a number",
       "[remote.API]\nportals = 5\n",
       {{"API", {"API", "", "", {"5"}, false}}}},
      {"wrong types read as empty",
       "[remote.API]\nurl = ['x']\ntoken = { a = 1 }\ndebug = 1\n",
       {{"API", {"API", "", "", {}, false}}}},
      {"remote that is not a table",
       "remote = 'x'\n",
       {{"API", {"API", "", "", {}, false}}}},
      {"names from a string",
       "api_enable = 'north south'\n[remote.north]\nurl = 'n'\n"
       "[remote.SOUTH]\ndebug = 'true'\n",
       {{"north", {"north", "n", "", {}, false}},
        {"south", {"south", "", "", {}, true}}}},
      {"names differing in case share the values",
       "api_enable = ['API', 'api']\n[remote.api]\nurl = 'u'\n",
       {{"API", {"API", "u", "", {}, false}},
        {"api", {"api", "u", "", {}, false}}}},
      {"no names, no entries",
       "api_enable = ''\n[remote.API]\nurl = 'u'\n",
       {}},
      {"a dotted name walks the tables",
       "api_enable = ['a.b']\n[remote.a.b]\nurl = 'x'\n",
       {{"a.b", {"a.b", "x", "", {}, false}}}},
  };
  for (const Case& c : cases) {
    base::Result<Settings> got = loadToml(c.toml);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->Remote, c.want) << c.name;
  }
}

// `part` `n` times, joined by `sep`.
std::string repeat(const std::string& part, int n,
                   const std::string& sep = "") {
  std::string out;
  // The separator goes before each part but the first: repeat("a", 3, ".") is "a.a.a". A key of n
  // one-letter parts is thus 2n - 1 characters long, which the expected columns below rely on.
  for (int i = 0; i < n; ++i)
    out += (i > 0 ? sep : "") + part;
  return out;
}

// A settings text read after the line "device = 'd'", and the error it
// gives ("While parsing config: " and `err`), or none when `err` is empty.
struct ParseCase {
  const char* name;
  std::string toml;
  std::string err;
};

// Each failed assertion returns from this function alone, so the remaining cases of the caller
// still run.
void expectParse(const ParseCase& c) {
  base::Result<Settings> got = Parse("device = 'd'\n" + c.toml);
  if (c.err.empty()) {
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    // Shows that the accepted text did not disturb the key before it. That key has to lead, since
    // after a table header in `toml` it would land in that table.
    EXPECT_EQ("d", got->Device) << c.name;
  } else {
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ("While parsing config: " + c.err, got.error().Text()) << c.name;
  }
}

// Nesting past 64 levels is refused: the reader recurses into arrays and
// inline tables and refuses those itself; the tables that dotted keys and
// headers make are counted after it, at the first node one level too deep.
// 64 levels are read. Nothing within the file's size bound runs the stack
// short, however it nests.
TEST(Parse, NestingDepth) {
  const std::string too_deep = "nested more than 64 levels deep";
  const std::string too_many =
      "Error while parsing value: exceeded maximum nested value depth of 64 "
      "(TOML_MAX_NESTED_VALUES)";
  std::string wide_keys;  // 40 keys of 60 parts side by side.
  for (int i = 0; i < 40; ++i) {
    wide_keys +=
        fmt::format("{}k{}.{} = 1", i > 0 ? ", " : "", i, repeat("c", 59, "."));
  }
  // Nearly the most parts a dotted key or header can have in a file of the
  // largest size read: two bytes a part.
  const int kWidest = static_cast<int>(kMaxSettings / 2) - 16;
  const ParseCase cases[] = {
      {"dotted key of 64 parts", repeat("a", 64, ".") + " = 1\n", ""},
      {"dotted key of 65 parts", repeat("a", 65, ".") + " = 1\n",
       "(2, 133): " + too_deep},
      {"dotted key as long as a file can hold",
       repeat("a", kWidest, ".") + " = 1\n", "(2, 129): " + too_deep},
      {"quoted and spaced parts count too",
       "\"a\" . 'b' . " + repeat("c", 63, ".") + " = 1\n",
       "(2, 141): " + too_deep},
      {"table header of 64 parts", "[" + repeat("t", 64, ".") + "]\n", ""},
      {"table header of 65 parts", "[" + repeat("t", 65, ".") + "]\n",
       "(2, 1): " + too_deep},
      {"table header as long as a file can hold",
       "[" + repeat("t", kWidest, ".") + "]\nx = 1\n", "(2, 1): " + too_deep},
      {"array of tables of 64 parts, one deeper",
       "[[" + repeat("t", 64, ".") + "]]\n", "(2, 1): " + too_deep},
      {"header and key add up",
       "[" + repeat("t", 40, ".") + "]\n" + repeat("k", 25, ".") + " = 1\n",
       "(3, 53): " + too_deep},
      {"a header holds only for the keys below it",
       "[" + repeat("t", 40, ".") + "]\nx = 1\n[u]\n" + repeat("k", 60, ".") +
           " = 1\n",
       ""},
      {"arrays 64 deep", "a = " + repeat("[", 64) + repeat("]", 64) + "\n", ""},
      {"arrays 65 deep", "a = " + repeat("[", 65) + repeat("]", 65) + "\n",
       "(2, 69): " + too_many},
      {"arrays as deep as a file can hold, never closed",
       "a = " + repeat("[", static_cast<int>(kMaxSettings) - 32),
       "(2, 69): " + too_many},
      {"inline tables 64 deep",
       "a = " + repeat("{b = ", 63) + "{}" + repeat("}", 63) + "\n", ""},
      {"inline tables 65 deep",
       "a = " + repeat("{b = ", 64) + "{}" + repeat("}", 64) + "\n",
       "(2, 325): " + too_many},
      {"dotted keys inside inline tables add up",
       "a = {" + repeat("b", 40, ".") + " = {" + repeat("c", 24, ".") +
           " = 1}}\n",
       "(2, 139): " + too_deep},
      {"a dotted key as long as a file can hold, deep in arrays",
       "a = " + repeat("[", 62) + "{" + repeat("b", kWidest - 100, ".") +
           " = 1}" + repeat("]", 62) + "\n",
       "(2, 70): " + too_deep},
      {"arrays of inline tables",
       "a = " + repeat("[{b = ", 32) + "1" + repeat("}]", 32) + "\n",
       "(2, 197): " + too_many},
      {"siblings do not add up",
       "a = [" +
           repeat("[" + repeat("[", 60) + repeat("]", 60) + "]", 40, ",") +
           "]\nb = {" + wide_keys + "}\n",
       ""},
      {"brackets and dots in strings and comments do not count",
       "a = '" + repeat("[", 100) + "'\nb = \"" + repeat("{.", 100) +
           "\\\"\"\n\"" + repeat("k", 100, ".") + "\" = 1\n# " +
           repeat("[", 100) + "\nc = '''\n" + repeat("[", 100) + "'''\n" +
           "d = \"\"\"" + repeat("{", 100) + "\"\"\"\"\"\n",
       ""},
      {"dots in values do not count",
       "a = [" + repeat("1.5", 100, ", ") + "]\nb = 1979-05-27T07:32:00.5Z\n",
       ""},
  };
  for (const ParseCase& c : cases) {
    ASSERT_LE(c.toml.size() + 13, kMaxSettings) << c.name;
    expectParse(c);
  }
}

// Non-ASCII text is read wherever TOML takes it (strings, quoted keys,
// comments, the white space trimmed after a line-ending backslash) and
// refused with the reader's own positioned error elsewhere: the reader's
// white-space test answers for every character.
TEST(Parse, NonAsciiText) {
  struct Case {
    const char* name;
    std::string toml;
    std::string want;  // The device read, or the error after the prefix.
    bool ok = true;
  };
  const std::string bad_value =
      "Error while parsing value: could not determine value type";
  const Case cases[] = {
      {"U+3000 and é after a line-ending backslash",
       "device = \"\"\"\\\n\u3000\u00e9\"\"\"\n", "\u00e9"},
      {"U+202F", "device = \"\"\"\\\n\u202f\u00e9\"\"\"\n", "\u00e9"},
      {"U+00A0", "device = \"\"\"\\\n\u00a0\u00e9\"\"\"\n", "\u00e9"},
      {"U+FEFF", "device = \"\"\"\\\n\ufeff\u00e9\"\"\"\n", "\u00e9"},
      {"é right after a line-ending backslash",
       "device = \"\"\"x\\\n\u00e9\"\"\"\n", "x\u00e9"},
      {"U+3000 right after a line-ending backslash",
       "device = \"\"\"x\\\n\u3000y\"\"\"\n", "xy"},
      {"blank lines, then é", "device = \"\"\"x\\ \t\r\n\n\t\u00e9\"\"\"\n",
       "x\u00e9"},
      {"é after an escaped backslash",
       "device = \"\"\"\\\\\n\u00e9\\t\u00e9\"\"\"\n", "\\\n\u00e9\t\u00e9"},
      {"in strings", "device = \"caf\u00e9 \u0416\"\n", "caf\u00e9 \u0416"},
      {"in a literal string", "device = '''\n\u0416'''\n", "\u0416"},
      {"in quoted keys and headers",
       "device = 'd'\n\"caf\u00e9\" = 1\n'\u0416' = 2\n[t.'\u00e9']\n"
       "[\"\u0436\".u]\n",
       "d"},
      {"in comments", "# caf\u00e9\ndevice = 'd' # \u0416\n", "d"},
      {"in a comment glued to a value", "device = 'd'#\u00e9 x\nb = 5#\u00e9\n",
       "d"},
      {"in comments glued to dates",
       "device = 'd'\na = 1979-05-27#\u00e9\nb = 1979-05-27 07:32:00#\u3000\n"
       "c = 1979-05-27T07:32:00Z#\ufeff\n",
       "d"},
      {"in the first word of a comment glued to a date and a one-digit time",
       "a = 1979-05-27 1#x\u043f\n", "(1, 5): " + bad_value, false},
      {"é as a bare value", "a = \u00e9\n", "(1, 5): " + bad_value, false},
      {"U+3000 as a bare value", "a = \u3000\n",
       "(1, 5): Error while parsing key-value pair: expected space or tab, "
       "saw '\\u3000'",
       false},
      {"é after a line-ending backslash in a bare value", "a = \\\n\u00e9\n",
       "(1, 5): " + bad_value, false},
      {"U+FEFF behind a value", "a = 'x'\ufeff\n",
       "(1, 8): Error while parsing key-value pair: expected space or tab, "
       "saw '\\uFEFF'",
       false},
      {"é in quotes within a bare value", "a = 12\"\u00e9\"\n",
       "(1, 7): Error while parsing decimal integer: expected digit, saw "
       "'\"'",
       false},
      {"as a bare key", "\ufef7 s = 1\n",
       "(1, 1): Error while parsing root table: expected keys, tables, "
       "whitespace or comments, saw '\ufef7'",
       false},
      {"a multi-line string as a key", "\"\"\"\\\n\u00e9\"\"\" = 1\n",
       "(1, 1): Error while parsing key: multi-line strings are prohibited in "
       "keys",
       false},
      {"the fuzzer's reproducer", "s =\"\"\"\\\n\u3000\ufcffw",
       "(2, 4): Error while parsing string: encountered end-of-file", false},
      {"U+0253 alone, two bytes", "\u0253",
       "(1, 1): Error while parsing root table: expected keys, tables, "
       "whitespace or comments, saw '\u0253'",
       false},
  };
  for (const Case& c : cases) {
    base::Result<Settings> got = Parse(c.toml);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
      EXPECT_EQ(c.want, got->Device) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ("While parsing config: " + c.want, got.error().Text())
          << c.name;
    }
  }
  // Keys with any text keep their values.
  base::Result<Settings> got = Parse(
      "\"Device\" = \"\"\"Z\u00fcrich\\\n  x\"\"\"\n"
      "api_enable = 'Z\u00fcrich'\n\"Ger\u00e4t\" = 1\n"
      "[remote.\"Z\u00fcrich\"]\nurl = 'u'\n'token' = 't' # \u00e9\n");
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ("Z\u00fcrichx", got->Device);
  EXPECT_EQ("u", got->Remote["Z\u00fcrich"].URL);
  EXPECT_EQ("t", got->Remote["Z\u00fcrich"].Token);
}

TEST(Load, Errors) {
  base::TempDir dir;
  const std::string not_found =
      "Config File \"tally\" Not Found in \"[" + dir.path + "]\"";
  const std::string toml = dir.path + "/tally.toml";
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string err;
  };
  const Case cases[] = {
      {"empty directory", {}, not_found},
      {"only a directory by the name",
       {{"tally.toml", "", Entry::kDir}},
       not_found},
      {"only a dangling link", {{"tally", "nowhere", Entry::kLink}}, not_found},
      {"only other names", {{"tally.cfg", "device = 'x'"}}, not_found},
      {"cannot be opened",
       {{"tally.toml", "", Entry::kSocket}},
       "open " + toml + ": No such device or address"},
      {"not TOML",
       {{"tally.toml", "device = "}},
       "While parsing config: (1, 10): Error while parsing key-value pair: "
       "encountered end-of-file"},
      {"JSON in tally.json",
       {{"tally.json", "{\"device\": \"/dev/ttyUSB0\"}\n"},
        {"tally.toml", "device = '/dev/ttyUSB0'\n"}},
       "While parsing config: (1, 1): Error while parsing root table: "
       "expected keys, tables, whitespace or comments, saw '{'"},
      {"key given twice",
       {{"tally.toml", "device = 'a'\ndevice = 'b'\n"}},
       "While parsing config: (2, 10): Error while parsing key-value pair: "
       "cannot redefine existing string 'device'"},
      {"position counted after the byte-order mark",
       {{"tally.toml",
         "\xEF\xBB\xBF"
         "a = 1\nb =\n"}},
       "While parsing config: (2, 4): Error while parsing key-value pair: "
       "expected value, saw '\\n'"},
      {"invalid UTF-8",
       {{"tally.toml", "device = '\xff'\n"}},
       "While parsing config: (1, 10): Encountered invalid utf-8 sequence"},
      {"one byte past the bound",
       {{"tally.toml",
         "device = 'd'\n#" + std::string(kMaxSettings - 14, 'x') + "\n"}},
       "read " + toml + ": larger than 16384 bytes"},
  };
  for (const Case& c : cases) {
    for (const Entry& e : c.entries)
      make(dir.path, e);
    base::Result<Settings> got = Load(dir.path);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Text(), c.err) << c.name;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      fs::remove_all(entry.path());
    }
  }
  // A file of exactly the bound is read.
  make(dir.path,
       {"tally.toml",
        "device = 'd'\n#" + std::string(kMaxSettings - 15, 'x') + "\n"});
  base::Result<Settings> full = Load(dir.path);
  ASSERT_TRUE(full.has_value()) << full.error().Text();
  EXPECT_EQ("d", full->Device);
  fs::remove(dir.path + "/tally.toml");
  // A directory that does not exist is searched like an empty one.
  base::Result<Settings> got = Load(dir.path + "/etc");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(),
            "Config File \"tally\" Not Found in \"[" + dir.path + "/etc]\"");
}

TEST(Load, ReadErrorNamesThePath) {
  // /proc/self/mem opens for reading but fails at offset 0 (never mapped).
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  base::TempDir dir;
  // stat follows the link and sees something that is not a directory, so the search accepts it and
  // opening works. The failure comes at the first read.
  make(dir.path, {"tally.toml", "/proc/self/mem", Entry::kLink});
  base::Result<Settings> got = Load(dir.path);
  ASSERT_FALSE(got.has_value());
  // The path reported is the one that was searched for, not the target of the link.
  EXPECT_EQ(got.error().Text(),
            "read " + dir.path + "/tally.toml: Input/output error");
}

TEST(Load, QuotesTheDirectory) {
  base::TempDir dir;
  // Holds a space, double quotes and a real tab, characters that would make an unescaped message
  // ambiguous.
  std::string odd = dir.path + "/a \"b\"\tc";
  fs::create_directory(odd);
  base::Result<Settings> got = Load(odd);
  ASSERT_FALSE(got.has_value());
  // The brackets are added before quoting, so they stand inside the quotes, and the quotes and the
  // tab of the name appear as escapes.
  EXPECT_EQ(got.error().Text(), "Config File \"tally\" Not Found in \"[" +
                                    dir.path + "/a \\\"b\\\"\\tc]\"");
}

// Runs in the working directory `dir` and goes back afterwards.
class InWorkingDir {
 public:
  // `old_` is initialised before the body runs, so it holds the directory from before the change.
  explicit InWorkingDir(const std::string& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
  }
  // Runs on an early return from a failed assertion too, so later tests do not start in a
  // directory that may be gone.
  ~InWorkingDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// The one test here in which Init succeeds in the test process itself. It replaces Config as a
// whole, and the values stay there for tests that run later.
TEST(Init, StoresTheSettingsOfEtcTally) {
  base::TempDir dir;
  fs::create_directory(dir.path + "/etc");
  make(
      dir.path + "/etc",
      {"tally.toml",
       "device = '/dev/ttyUSB0'\nsts_debug = 'true'\nsimulator_init = 'k'\n"
       "api_enable = 'a b'\nsts_timeout = 0.5\n[remote.b]\nportals = 'x y'\n"});
  {
    // Init takes the working directory and adds "/etc", so the directory must be entered first.
    // The inner scope leaves it again before the checks.
    InWorkingDir in(dir.path);
    Init();
  }
  EXPECT_EQ(Config.Device, "/dev/ttyUSB0");
  EXPECT_TRUE(Config.STSDebug);
  EXPECT_EQ(Config.SimulatorInit, "k");
  EXPECT_EQ(Config.STSTimeout, 0.5);
  // Not set in the file, so the built-in address must have been filled in.
  EXPECT_EQ(Config.Simulator, kSimulatorDefault);
  EXPECT_EQ(Config.APIEnable, (Strings{"a", "b"}));
  // "a" has no table in the file but still gets an entry, with just its name set.
  EXPECT_EQ(Config.Remote, (std::map<std::string, API>{
                               {"a", {"a", "", "", {}, false}},
                               {"b", {"b", "", "", {"x", "y"}, false}}}));
}

// The suffix DeathTest makes GoogleTest run this suite before the ordinary ones.
TEST(InitDeathTest, StopsWhenNoFileInEtc) {
  base::TempDir dir;
  // Declared after `dir` and therefore destroyed before it, so the process has left the directory
  // by the time `dir` is destroyed.
  InWorkingDir in(dir.path);
  // Init runs in a child process, which must end with status 1 and print the expected line, while
  // the test process goes on with its Config unchanged. The path in the message comes from getcwd,
  // which returns it with links resolved, so dir.path has to be in that form to match.
  EXPECT_EXIT(Init(), testing::ExitedWithCode(1),
              base::LogLineRegex("failed to read in the config file: Config "
                                 "File \"tally\" Not Found in \"[" +
                                 dir.path + "/etc]\"\n"));
}

TEST(InitDeathTest, StopsOnBadToml) {
  base::TempDir dir;
  fs::create_directory(dir.path + "/etc");
  // The bare name shows that Init goes through the same search as Load. "[device" is 7 characters
  // long and the text ends there, hence column 8.
  make(dir.path + "/etc", {"tally", "[device"});
  InWorkingDir in(dir.path);
  EXPECT_EXIT(Init(), testing::ExitedWithCode(1),
              base::LogLineRegex(
                  "failed to read in the config file: While parsing config: "
                  "(1, 8): Error while parsing table header: encountered "
                  "end-of-file\n"));
}

}  // namespace
}  // namespace internal
}  // namespace env
