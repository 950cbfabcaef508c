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

// The error `what` for the byte at `at`, placed as the TOML reader places
// its own: line and column from 1, the column counted in characters.
base::Error refusedAt(std::string_view doc, std::size_t at,
                      std::string_view what) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(doc[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {  // Not a UTF-8 continuation byte.
      ++column;
    }
  }
  return base::Errorf("While parsing config: ({}, {}): {}", line, column, what);
}

base::Error tooDeepAt(std::string_view doc, std::size_t at) {
  return refusedAt(doc, at,
                   fmt::format("nested more than {} levels deep", kMaxDepth));
}

// Whether toml++ 3.3's white-space test is undefined for the code point
// `c`: its generated table ends in an unreachable branch for most of
// U+00A1 to U+0499 and for parts of U+1462 to U+204F. The reader asks that
// test of every character outside string values and comments, of every
// character of a quoted key, and inside a multi-line basic string after a
// backslash.
bool spaceTestUndefined(char32_t c) {
  if (c < 0xA1 || c > 0xFEFF || c == 0x3000 || c == 0xFEFF) return false;
  const std::uint32_t part = (c - 0xA0) / 0x3FA;
  if ((std::uint64_t{1} << part) & 0x7FFFFFFFFFFFF75Eull) return false;
  if (part == 5) return c != 0x1680 && c != 0x180E;
  if (part == 7) {
    return !((c >= 0x2000 && c <= 0x200B) || (c >= 0x205F && c <= 0x2060) ||
             c == 0x202F);
  }
  return true;
}

// The code point of the two- or three-byte UTF-8 sequence at doc[i] (no
// sequence of other length encodes one that spaceTestUndefined holds), or
// 0.
char32_t codePointAt(std::string_view doc, std::size_t i) {
  auto byte = [&](std::size_t k) -> std::uint32_t {
    return k < doc.size() ? static_cast<unsigned char>(doc[k]) : 0;
  };
  auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  const std::uint32_t b = byte(i);
  if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
    return (b & 0x1F) << 6 | (byte(i + 1) & 0x3F);
  }
  if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
    return (b & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
  }
  return 0;
}

bool undefinedSpaceAt(std::string_view doc, std::size_t i) {
  return static_cast<unsigned char>(doc[i]) >= 0xC2 &&
         spaceTestUndefined(codePointAt(doc, i));
}

base::Error undefinedSpaceError(std::string_view doc, std::size_t at) {
  return refusedAt(doc, at,
                   "this character is taken only in a string value or a "
                   "comment");
}

// A comment glued to a bare value is not always a comment to the reader:
// after a date and a one-digit time ("1979-05-27 1#x") it scans on from the
// "#" to the next white space or value end as part of the value, testing
// each character for white space. The index of the first character there
// that the test is undefined for, or npos; `hash` is the index of the "#".
std::size_t undefinedInGluedComment(std::string_view doc, std::size_t hash) {
  constexpr std::string_view kNotBare = " \t\r\n\"'[]{},=";
  constexpr std::string_view kValueEnd = " \t\r\n#,]}";
  if (hash == 0 || kNotBare.find(doc[hash - 1]) != std::string_view::npos) {
    return std::string_view::npos;
  }
  for (std::size_t k = hash + 1;
       k < doc.size() && kValueEnd.find(doc[k]) == std::string_view::npos;
       ++k) {
    if (undefinedSpaceAt(doc, k)) return k;
  }
  return std::string_view::npos;
}

// The index just past the string whose opening quote is doc[i]. A string
// cut off by the end of its line or of the text ends there; the TOML reader
// reports it.
std::size_t skipString(std::string_view doc, std::size_t i) {
  const char quote = doc[i];
  const bool multi = doc.substr(i, 3) == std::string(3, quote);
  std::size_t j = i + (multi ? 3 : 1);
  while (j < doc.size()) {
    const char c = doc[j];
    if (c == '\\' && quote == '"') {
      j += 2;
    } else if (c == '\n' && !multi) {
      return j;
    } else if (c == quote && !multi) {
      return j + 1;
    } else if (c == quote) {
      // Up to two quotes before the closing three belong to the string.
      std::size_t run = 0;
      while (j + run < doc.size() && doc[j + run] == quote)
        ++run;
      if (run >= 3) return j + std::min<std::size_t>(run, 5);
      j += run;
    } else {
      ++j;
    }
  }
  return doc.size();
}

// Refuses, before the TOML reader sees it, a text whose tables, arrays or
// dotted keys nest deeper than kMaxDepth (the reader recurses on such input
// and would overflow the stack), and one that holds a character the
// reader's white-space test is undefined for where the reader applies that
// test (spaceTestUndefined). A light scan, not a parser: it
// follows strings, comments, table headers, keys, "=", brackets and
// braces, and leaves every syntax error to the reader.
base::Result<void> checkText(std::string_view doc) {
  struct Open {
    char close;  // ']' or '}'.
    int depth;   // Of the array or inline table itself.
  };
  std::vector<Open> open;  // Never deeper than kMaxDepth + 1.
  enum { kKey, kHeader, kValue } state = kKey;
  int table = 0;     // Depth of the table that top-level keys go into.
  int key_base = 0;  // Depth of the table the current key goes into.
  int parts = 1;     // Parts of the current key or table header so far.
  bool array_header = false;
  int value_depth = 0;  // Depth of the value after the last "=".
  // Whether a value begins here: only there does a quote open a string
  // value; the reader scans a quote inside a bare value as part of it.
  bool value_start = false;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    const std::size_t at = i;
    int depth = 0;        // Reached at `at`; checked at the end of the step.
    bool starts = false;  // A value begins after `c`.
    if (c == '#') {
      if (state == kValue) {
        const std::size_t bad = undefinedInGluedComment(doc, i);
        if (bad != std::string_view::npos) {
          return std::unexpected(undefinedSpaceError(doc, bad));
        }
      }
      i = doc.find('\n', i);
      if (i == std::string_view::npos) break;
      --i;  // The line feed is taken next.
    } else if (c == '"' || c == '\'') {
      const std::size_t end = skipString(doc, i);
      // The reader tests for white space the characters of a quoted key,
      // of a quote within a bare value (which it scans as part of the
      // value) and those after a backslash in a multi-line basic string.
      if (state != kValue || !value_start || doc.substr(i, 3) == "\"\"\"") {
        for (std::size_t k = i; k < end; ++k) {
          if (undefinedSpaceAt(doc, k)) {
            return std::unexpected(undefinedSpaceError(doc, k));
          }
        }
      }
      i = end - 1;
    } else if (undefinedSpaceAt(doc, i)) {
      return std::unexpected(undefinedSpaceError(doc, i));
    } else if (c == '\n' && open.empty()) {
      state = kKey;
      key_base = table;
      parts = 1;
    } else if (c == '.' && state != kValue) {
      depth = (state == kHeader ? 0 : key_base) + ++parts;
    } else if (c == '=' && state == kKey) {
      depth = value_depth = key_base + parts;
      state = kValue;
      starts = true;
    } else if (c == '[' && state == kKey && open.empty()) {
      state = kHeader;
      parts = 1;
      array_header = i + 1 < doc.size() && doc[i + 1] == '[';
      if (array_header) ++i;
    } else if (c == ']' && state == kHeader) {
      if (array_header && i + 1 < doc.size() && doc[i + 1] == ']') ++i;
      depth = table = parts + (array_header ? 1 : 0);
      state = kKey;
      key_base = table;
      parts = 1;
    } else if ((c == '[' || c == '{') && state == kValue) {
      depth = !open.empty() && open.back().close == ']' ? open.back().depth + 1
                                                        : value_depth;
      open.push_back({c == '[' ? ']' : '}', depth});
      starts = c == '[';
      if (c == '{') {
        state = kKey;
        key_base = depth;
        parts = 1;
      }
    } else if ((c == ']' || c == '}') && !open.empty() &&
               open.back().close == c) {
      open.pop_back();
      state = kValue;
    } else if (c == ',' && !open.empty() && open.back().close == '}') {
      state = kKey;
      key_base = open.back().depth;
      parts = 1;
    } else if (c == ',' && !open.empty()) {
      starts = true;
    }
    if (starts) {
      value_start = true;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '#') {
      value_start = false;
    }
    if (depth > kMaxDepth) return std::unexpected(tooDeepAt(doc, at));
  }
  return {};
}

// Copies `in` into `out` with every key in lower case. Keys that fold to
// the same key are taken in a fixed order, so the outcome does not depend
// on the file's order: other spellings in byte order, then the spelling
// that is already lower case, each later one replacing the earlier value,
// except that two tables are merged key by key under the same rule. Arrays
// are copied as they are: no key is ever looked up inside one. The
// recursion goes no deeper than kMaxDepth: Parse refuses deeper text.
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
           std::all_of(part.begin(), part.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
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
  if (base::Result<void> ok = checkText(content); !ok) {
    return std::unexpected(ok.error());
  }
  toml::table parsed;
  try {
    parsed = toml::parse(content);
  } catch (const toml::parse_error& e) {
    return std::unexpected(base::Errorf(
        "While parsing config: ({}, {}): {}", e.source().begin.line,
        e.source().begin.column, e.description()));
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
  base::Result<std::string> content = base::ReadFile(*path);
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
