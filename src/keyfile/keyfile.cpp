#include "keyfile/keyfile.hpp"

#include <string_view>

#include "base/text.hpp"
#include "base/time.hpp"

namespace keyfile {

namespace {

std::int32_t typeOf(std::string_view name) {
  if (name == "VCDK") return 3;
  if (name == "VDDK") return 1;
  if (name == "VUDK") return 2;
  return 0;
}

base::Time yearStart(std::string_view year) {
  if (year.size() != 4) return base::Time{};
  int y = 0;
  for (char c : year) {
    if (!base::IsDigit(c)) return base::Time{};
    y = y * 10 + (c - '0');
  }
  return base::FromCivil(y, 1, 1);
}

}  // namespace

std::optional<Line> Next(Cursor& c) {
  // Editors that save UTF-8 may put a byte-order mark first; it is no part
  // of the first line.
  if (c.number == 0 && c.rest.starts_with("\xEF\xBB\xBF")) {
    c.rest.remove_prefix(3);
  }
  // Tested after the mark is removed, so a text of only a mark has no lines; it also makes text[0]
  // below valid.
  if (c.rest.empty()) return std::nullopt;
  std::size_t lf = c.rest.find('\n');
  std::size_t len = lf == std::string_view::npos ? c.rest.size() : lf + 1;
  std::string_view text = c.rest.substr(0, len);
  c.rest.remove_prefix(len);
  Line line;
  line.number = ++c.number;
  if (text[0] == '[') {
    line.header = true;
    // A header shorter than eight bytes has no key number.
    if (text.size() >= 8) line.key = base::ParseInt32(text.substr(6, 2));
    return line;
  }
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return line;
  line.setting = true;
  line.code = text.substr(0, eq);
  std::string_view value = text.substr(eq + 1);
  // Without a second "=", find gives npos and substr keeps everything. "KRN=1=2" yields "1";
  // trimming also drops the line ending.
  line.value = base::TrimSpace(value.substr(0, value.find('=')));
  return line;
}

// A repeated code overwrites the earlier value, even with a zero: SGC=5 followed by SGC=12a leaves
// 0.
bool SetField(api::Key& key, std::string_view code, std::string_view value) {
  if (code == "KEN") {
    key.Expiry = base::ParseInt32(value);
  } else if (code == "KRN") {
    key.Revision = base::ParseInt32(value);
  } else if (code == "SGC") {
    key.SGC = base::ParseInt32(value);
  } else if (code == "DKGA") {
    key.Version = value == "04" ? api::V6 : api::V4;
  } else if (code == "TYPE") {
    key.Type = typeOf(value);
  } else if (code == "BASEDATE") {
    key.BaseDate = yearStart(value);
  } else {
    return false;
  }
  return true;
}

std::optional<base::Error> CheckRoom(const Line& l, std::size_t keys) {
  if (keys < kMaxKeys) return std::nullopt;
  return base::Errorf("line {}: more than {} keys", l.number, kMaxKeys);
}

base::Result<std::vector<api::Key>> Parse(std::string_view text) {
  std::vector<api::Key> keys;
  Cursor c{text};
  while (std::optional<Line> line = Next(c)) {
    if (line->header) {
      // Checked before the key is added: with 65535 keys held one more fits, with 65536 the header
      // is refused.
      if (auto e = CheckRoom(*line, keys.size())) return std::unexpected(*e);
      keys.push_back(api::Key{});
      keys.back().KeyID = line->key;
    } else if (line->setting && !keys.empty()) {
      SetField(keys.back(), line->code, line->value);
    }
  }
  return keys;
}

}  // namespace keyfile
