#include "env/env.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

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

// Copies `in` into `out` with every key in lower case. Keys that fold to
// the same key are taken in a fixed order, so the outcome does not depend
// on the file's order: other spellings in byte order, then the spelling
// that is already lower case, each later one replacing the earlier value,
// except that two tables are merged key by key under the same rule. Arrays
// are copied as they are: no key is ever looked up inside one.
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

// Shortest text that reads back as `d`, in plain decimal notation.
std::string floatText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[512];  // The longest, -5e-324, takes 327 characters.
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc{}) return fmt::format("{}", d);
  return std::string(buf, end);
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
      std::ostringstream s;
      s << v;
      out = s.str();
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
