#include "env/env.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "base/file.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "env/env_internal.hpp"

namespace env {
namespace internal {

const std::string_view kSimulatorDefault = TALLY_SIMULATOR;

}  // namespace internal

namespace {

constexpr std::string_view kBase = "tally";
constexpr std::string_view kExtensions[] = {
    "json", "toml", "yaml",   "yml",    "properties", "props",
    "prop", "hcl",  "tfvars", "dotenv", "env",        "ini"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The first candidate name that exists and is not a directory; a name whose
// status cannot be read counts as absent.
std::optional<std::string> findFile(const std::string& dir) {
  auto usable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  };
  for (std::string_view ext : kExtensions) {
    std::string path = fmt::format("{}/{}.{}", dir, kBase, ext);
    if (usable(path)) return path;
  }
  std::string path = fmt::format("{}/{}", dir, kBase);
  if (usable(path)) return path;
  return std::nullopt;
}

// Whether the toml++ this program is built with answers its white-space test
// for every character: 3.3.0 as shipped runs into an unreachable branch for
// most of U+00A1 to U+0499 (é included), which the build mends (see
// cmake/toml_mend.cmake). Evaluated while compiling, where reaching that
// branch is an error, so a build against unmended headers does not compile.
static_assert(!toml::impl::is_non_ascii_horizontal_whitespace(U'\u00E9') &&
                  !toml::impl::is_non_ascii_horizontal_whitespace(U'\u3001') &&
                  !toml::impl::is_non_ascii_horizontal_whitespace(U'\uFCFF') &&
                  toml::impl::is_non_ascii_horizontal_whitespace(U'\u3000'),
              "toml++ is not the mended copy: see cmake/toml_mend.cmake");

// The first node, in the text's order, nested deeper than kMaxDepth: the
// root table is at depth 0, and every table, array and value is one deeper
// than what holds it. The parser bounds arrays and inline tables itself,
// but not the tables that dotted keys and headers make. Walked with a
// stack of its own; foldInto below then recurses no deeper than kMaxDepth.
const toml::node* tooDeep(const toml::table& root) {
  std::vector<std::pair<const toml::node*, int>> todo{{&root, 0}};
  const toml::node* first = nullptr;
  auto before = [](const toml::node& a, const toml::node& b) {
    const toml::source_position& p = a.source().begin;
    const toml::source_position& q = b.source().begin;
    return p.line != q.line ? p.line < q.line : p.column < q.column;
  };
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (depth > kMaxDepth) {
      if (first == nullptr || before(*node, *first)) first = node;
    } else if (const toml::table* t = node->as_table()) {
      for (auto&& [key, child] : *t)
        todo.push_back({&child, depth + 1});
    } else if (const toml::array* a = node->as_array()) {
      for (const toml::node& child : *a)
        todo.push_back({&child, depth + 1});
    }
  }
  return first;
}

// Copies `in` into `out` with every key in lower case. Keys that fold to
// the same key are taken in a fixed order, so the outcome does not depend
// on the file's order: other spellings in byte order, then the spelling
// that is already lower case, each later one replacing the earlier value,
// except that two tables are merged key by key under the same rule. Arrays
// are copied as they are: no key is ever looked up inside one. The
// recursion goes no deeper than kMaxDepth: Parse refuses deeper trees.
void foldInto(const toml::table& in, toml::table& out) {
  for (bool lower_pass : {false, true}) {
    for (auto&& [key, node] : in) {
      std::string folded = lower(key.str());
      if ((folded == key.str()) != lower_pass) continue;
      if (const toml::table* t = node.as_table()) {
        toml::node* have = out.get(folded);
        if (have == nullptr || !have->is_table()) {
          out.insert_or_assign(folded, toml::table{});
          have = out.get(folded);
        }
        foldInto(*t, *have->as_table());
      } else {
        node.visit([&](const auto& v) { out.insert_or_assign(folded, v); });
      }
    }
  }
}

// The node at the dotted `key` (case folded), or null.
const toml::node* find(const toml::table& root, std::string_view key) {
  const toml::table* table = &root;
  std::string folded = lower(key);
  std::string_view rest = folded;
  for (;;) {
    std::size_t dot = rest.find('.');
    const toml::node* node = table->get(rest.substr(0, dot));
    if (dot == std::string_view::npos || node == nullptr) return node;
    table = node->as_table();
    if (table == nullptr) return nullptr;
    rest.remove_prefix(dot + 1);
  }
}

// TOML dates and times as the file may write them (RFC 3339): "T" between
// date and time, the fraction's significant digits only, "Z" for UTC.
// Written out here because the library prints them only to a stream.
std::string dateText(const toml::date& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string dateText(const toml::time& t) {
  std::string out =
      fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  if (t.nanosecond != 0 && t.nanosecond <= 999999999u) {
    std::string frac = fmt::format(".{:09}", t.nanosecond);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += frac;
  }
  return out;
}

std::string dateText(const toml::date_time& dt) {
  std::string out = dateText(dt.date) + "T" + dateText(dt.time);
  if (!dt.offset) return out;
  int minutes = dt.offset->minutes;
  if (minutes == 0) return out + "Z";
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  return out + fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// Shortest text that reads back as `d`, in plain decimal notation: the
// shortest digits that read back (fmt's "{}", which may add an exponent,
// as in "1.5e-07") with the decimal point moved into place and zeros
// filled in. Not std::to_chars: its plain form prints large numbers
// exactly (1e23 as 99999999999999991611392) and brings 100 KB of tables.
std::string floatText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  const std::string shortest = fmt::format("{}", d);
  std::string_view rest = shortest;
  std::string out;
  if (rest.starts_with('-')) {
    out = "-";
    rest.remove_prefix(1);
  }
  long exponent = 0;
  if (std::size_t e = rest.find('e'); e != std::string_view::npos) {
    std::string_view exp = rest.substr(e + 1);
    if (exp.starts_with('+')) exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    rest = rest.substr(0, e);
  }
  std::size_t dot = rest.find('.');
  std::string digits(rest.substr(0, dot));
  if (dot != std::string_view::npos) digits += rest.substr(dot + 1);
  // Where the point goes, counted in digits from the left.
  long point = static_cast<long>(std::min(dot, rest.size())) + exponent;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string text(const toml::node* node) {
  if (node == nullptr) return "";
  std::string out;
  node->visit([&](const auto& v) {
    using T = std::remove_cvref_t<decltype(v)>;
    if constexpr (std::is_same_v<T, toml::value<std::string>>) {
      out = *v;
    } else if constexpr (std::is_same_v<T, toml::value<std::int64_t>>) {
      out = fmt::format("{}", *v);
    } else if constexpr (std::is_same_v<T, toml::value<double>>) {
      out = floatText(*v);
    } else if constexpr (std::is_same_v<T, toml::value<bool>>) {
      out = *v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, toml::table> ||
                         std::is_same_v<T, toml::array>) {
      out.clear();
    } else {  // Dates and times read as written.
      out = dateText(*v);
    }
  });
  return out;
}

bool boolean(const toml::node* node) {
  if (node == nullptr) return false;
  if (std::optional<bool> b = node->value_exact<bool>()) return *b;
  std::optional<std::string> s = node->value_exact<std::string>();
  if (!s) return false;
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (*s == yes) return true;
  }
  return false;
}

// nullopt is "no list at all", which differs from an empty list only for
// the APIEnable default.
std::optional<std::vector<std::string>> list(const toml::node* node) {
  if (node == nullptr || node->is_table()) return std::nullopt;
  if (const toml::array* a = node->as_array()) {
    if (a->empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const toml::node& element : *a)
      out.push_back(text(&element));
    return out;
  }
  if (const auto* s = node->as_string()) return base::Fields(s->get());
  return std::vector<std::string>{text(node)};
}

// The number a quoted decimal ("5", "2.5", "-1") holds: digits with an
// optional sign and fraction, nothing around them; nullopt for other text.
std::optional<double> quotedDecimal(std::string_view s) {
  std::string_view digits = s;
  if (digits.starts_with('+') || digits.starts_with('-')) {
    digits.remove_prefix(1);
  }
  const std::size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? "1" : digits.substr(dot + 1);
  auto all_digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), base::IsDigit);
  };
  if (!all_digits(whole) || !all_digits(frac)) return std::nullopt;
  if (s.starts_with('+')) s.remove_prefix(1);  // from_chars takes no '+'.
  double d = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return d;
}

// sts_timeout: a TOML integer or float, or a string holding a decimal
// number, finite and above 0; anything else is no time-out.
double seconds(const toml::node* node) {
  if (node == nullptr) return 0;
  double s = 0;
  if (std::optional<std::int64_t> i = node->value_exact<std::int64_t>()) {
    s = static_cast<double>(*i);
  } else if (std::optional<double> d = node->value_exact<double>()) {
    s = *d;
  } else if (const auto* str = node->as_string()) {
    s = quotedDecimal(str->get()).value_or(0);
  }
  return std::isfinite(s) && s > 0 ? s : 0;
}

Settings convert(const toml::table& root) {
  Settings v;
  v.APIEnable =
      list(find(root, "api_enable")).value_or(std::vector<std::string>{"API"});
  v.Device = text(find(root, "device"));
  if (v.Device.empty()) v.Device = "/dev/ttyACM0";
  v.Simulator = text(find(root, "simulator"));
  if (v.Simulator.empty()) v.Simulator = internal::kSimulatorDefault;
  v.SimulatorInit = text(find(root, "simulator_init"));
  v.STSDebug = boolean(find(root, "sts_debug"));
  v.STSTimeout = seconds(find(root, "sts_timeout"));
  for (const std::string& name : v.APIEnable) {
    std::string prefix = "remote." + name + ".";
    v.Remote.insert_or_assign(name,
                              API{name, text(find(root, prefix + "url")),
                                  text(find(root, prefix + "token")),
                                  list(find(root, prefix + "portals"))
                                      .value_or(std::vector<std::string>{}),
                                  boolean(find(root, prefix + "debug"))});
  }
  return v;
}

}  // namespace

base::Result<Settings> Parse(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  auto at = [](const toml::source_region& where, std::string_view what) {
    return base::Errorf("While parsing config: ({}, {}): {}", where.begin.line,
                        where.begin.column, what);
  };
  toml::table parsed;
  try {
    parsed = toml::parse(content);
  } catch (const toml::parse_error& e) {
    return std::unexpected(at(e.source(), e.description()));
  }
  if (const toml::node* deep = tooDeep(parsed)) {
    return std::unexpected(
        at(deep->source(),
           fmt::format("nested more than {} levels deep", kMaxDepth)));
  }
  toml::table folded;
  foldInto(parsed, folded);
  return convert(folded);
}

namespace internal {

base::Result<Settings> Load(const std::string& dir) {
  std::optional<std::string> path = findFile(dir);
  if (!path) {
    return std::unexpected(base::Errorf("Config File {} Not Found in {}",
                                        base::Quote(kBase),
                                        base::Quote("[" + dir + "]")));
  }
  // toml++ recurses once per table level as it finishes the tree, and a
  // dotted key or header nests a table every two bytes: kMaxSettings holds
  // it to 8,192 levels, well within the stack under every build, before
  // Parse's own depth bound is checked. The tree takes at most about 200
  // times the text.
  base::Result<std::string> content = base::ReadFile(*path, kMaxSettings);
  if (!content) return std::unexpected(content.error());
  return Parse(*content);
}

}  // namespace internal

void Init() {
  char* cwd = ::getcwd(nullptr, 0);  // Allocated: no length limit.
  if (cwd == nullptr) {
    base::Fatalf("failed to read in the config file: {}\n",
                 base::SysError("getcwd", errno).Text());
  }
  std::string dir = cwd;
  std::free(cwd);
  if (dir.back() != '/') dir += '/';
  dir += "etc";
  base::Result<Settings> settings = internal::Load(dir);
  if (!settings) {
    base::Fatalf("failed to read in the config file: {}\n",
                 settings.error().Text());
  }
  Config = std::move(*settings);
}

}  // namespace env
