#include "env/guard.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "env/env.hpp"

namespace env {
namespace {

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

base::Error undefinedSpaceError(std::string_view doc, std::size_t at) {
  return refusedAt(doc, at,
                   "this character is taken only in a string value or a "
                   "comment");
}

// Whether toml++ 3.3's white-space test is undefined for the code point
// `c`: its generated table ends in an unreachable branch for most of
// U+00A1 to U+0499 and for parts of U+1462 to U+204F.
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
  return i < doc.size() && static_cast<unsigned char>(doc[i]) >= 0xC2 &&
         spaceTestUndefined(codePointAt(doc, i));
}

// The first index in [from, to) that undefinedSpaceAt holds, or npos.
std::size_t firstUndefined(std::string_view doc, std::size_t from,
                           std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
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

// In the multi-line basic string from doc[i] to `end`, the first character
// the reader tests for white space and the test is undefined for, or npos:
// the first after a backslash and the white space and line ends that
// follow it (a line-ending backslash skips them).
std::size_t undefinedAfterBackslash(std::string_view doc, std::size_t i,
                                    std::size_t end) {
  for (std::size_t j = i + 3; j < end; ++j) {
    if (doc[j] != '\\') continue;
    std::size_t k = j + 1;
    while (k < end &&
           std::string_view(" \t\r\n").find(doc[k]) != std::string_view::npos) {
      ++k;
    }
    if (k < end && undefinedSpaceAt(doc, k)) return k;
    ++j;  // The escaped character, a backslash too, is taken.
  }
  return std::string_view::npos;
}

// Whether the "#" at doc[hash] follows a date, one space and a one-digit
// time ("1979-05-27 1#"): the reader then scans on past the "#".
bool afterOneDigitTime(std::string_view doc, std::size_t hash) {
  constexpr std::string_view kDate = "dddd-dd-dd d";
  if (hash < kDate.size()) return false;
  const std::string_view before = doc.substr(hash - kDate.size(), kDate.size());
  for (std::size_t k = 0; k < kDate.size(); ++k) {
    const char c = before[k];
    const bool digit = c >= '0' && c <= '9';
    if (kDate[k] == 'd' ? !digit : c != kDate[k]) return false;
  }
  return true;
}

// Where the scan stands: what the next characters are (a key, a table
// header, a value) and how deep the current key or value goes.
class Scanner {
 public:
  explicit Scanner(std::string_view doc) : doc_(doc) {}

  base::Result<void> Run();

 private:
  struct Open {
    char close;  // ']' or '}'.
    int depth;   // Of the array or inline table itself.
  };
  enum class State { kKey, kHeader, kValue };

  std::optional<std::size_t> comment(std::size_t i);
  std::optional<std::size_t> string(std::size_t i);
  void newKey(int base);
  int header(std::size_t& i);
  int key(char c);
  int bracket(char c);

  std::string_view doc_;
  std::vector<Open> open_;  // Never deeper than kMaxDepth + 1.
  State state_ = State::kKey;
  int table_ = 0;     // Depth of the table that top-level keys go into.
  int key_base_ = 0;  // Depth of the table the current key goes into.
  int parts_ = 1;     // Parts of the current key or table header so far.
  bool array_header_ = false;
  int value_depth_ = 0;  // Depth of the value after the last "=".
  // Whether a value begins here: only there does a quote open a string
  // value; the reader scans a quote inside a bare value as part of it.
  bool value_start_ = false;
  bool starts_ = false;  // A value begins after this step's character.
  std::size_t bad_ = std::string_view::npos;  // Where a refused one is.
};

// A comment ends at its line feed. One glued to a bare value is not always
// a comment to the reader: after a date and a one-digit time ("1979-05-27
// 1#x") it scans on from the "#" to the next white space or value end as
// part of the value, testing each character for white space; after any
// other value it is a comment. The index of the line feed that follows, or
// nullopt at a refused character (bad_).
std::optional<std::size_t> Scanner::comment(std::size_t i) {
  constexpr std::string_view kValueEnd = " \t\r\n#,]}";
  if (state_ == State::kValue && afterOneDigitTime(doc_, i)) {
    std::size_t end = i + 1;
    while (end < doc_.size() &&
           kValueEnd.find(doc_[end]) == std::string_view::npos)
      ++end;
    bad_ = firstUndefined(doc_, i + 1, end);
    if (bad_ != std::string_view::npos) return std::nullopt;
  }
  return std::min(doc_.find('\n', i), doc_.size());
}

// A string: the index just past it, or nullopt at a refused character.
// The reader tests for white space every character of a quote within a
// bare value (which it scans as part of the value), and in a multi-line
// basic string, key or value, those after a backslash; the characters of
// other strings, quoted keys included, it takes as they are.
std::optional<std::size_t> Scanner::string(std::size_t i) {
  const std::size_t end = skipString(doc_, i);
  if (state_ == State::kValue && !value_start_) {
    bad_ = firstUndefined(doc_, i, end);
  } else if (doc_.substr(i, 3) == "\"\"\"") {
    bad_ = undefinedAfterBackslash(doc_, i, end);
  }
  if (bad_ != std::string_view::npos) return std::nullopt;
  return end;
}

void Scanner::newKey(int base) {
  state_ = State::kKey;
  key_base_ = base;
  parts_ = 1;
}

// "[" or "[[" opening a table header at doc_[i], or "]" or "]]" closing
// one; `i` is moved past a doubled bracket. The depth the header reaches
// when it closes, else 0.
int Scanner::header(std::size_t& i) {
  const bool twice = i + 1 < doc_.size() && doc_[i + 1] == doc_[i];
  if (doc_[i] == '[') {
    state_ = State::kHeader;
    parts_ = 1;
    array_header_ = twice;
    if (twice) ++i;
    return 0;
  }
  if (array_header_ && twice) ++i;
  table_ = parts_ + (array_header_ ? 1 : 0);
  newKey(table_);
  return table_;
}

// A "." of a dotted key or header, or the "=" that ends a key. The depth
// reached.
int Scanner::key(char c) {
  if (c == '.') return (state_ == State::kHeader ? 0 : key_base_) + ++parts_;
  value_depth_ = key_base_ + parts_;
  state_ = State::kValue;
  starts_ = true;
  return value_depth_;
}

// A bracket or brace that opens or closes an array or inline table, or a
// "," between their items. The depth reached.
int Scanner::bracket(char c) {
  if (c == '[' || c == '{') {
    const int depth = !open_.empty() && open_.back().close == ']'
                          ? open_.back().depth + 1
                          : value_depth_;
    open_.push_back({c == '[' ? ']' : '}', depth});
    starts_ = c == '[';
    if (c == '{') newKey(depth);
    return depth;
  }
  if (c == ',') {
    if (open_.back().close == '}') {
      newKey(open_.back().depth);
    } else {
      starts_ = true;
    }
    return 0;
  }
  open_.pop_back();
  state_ = State::kValue;
  return 0;
}

base::Result<void> Scanner::Run() {
  for (std::size_t i = 0; i < doc_.size(); ++i) {
    const char c = doc_[i];
    const std::size_t at = i;
    starts_ = false;
    int depth = 0;  // Reached at `at`.
    std::optional<std::size_t> next = i + 1;
    if (c == '#') {
      next = comment(i);
    } else if (c == '"' || c == '\'') {
      next = string(i);
    } else if (undefinedSpaceAt(doc_, i)) {
      return std::unexpected(undefinedSpaceError(doc_, i));
    } else if (c == '\n' && open_.empty()) {
      newKey(table_);
    } else if ((c == '.' && state_ != State::kValue) ||
               (c == '=' && state_ == State::kKey)) {
      depth = key(c);
    } else if ((c == '[' && state_ == State::kKey && open_.empty()) ||
               (c == ']' && state_ == State::kHeader)) {
      depth = header(i);
      next = i + 1;
    } else if (((c == '[' || c == '{') && state_ == State::kValue) ||
               (!open_.empty() && (c == open_.back().close || c == ','))) {
      depth = bracket(c);
    }
    if (!next) return std::unexpected(undefinedSpaceError(doc_, bad_));
    if (depth > kMaxDepth) return std::unexpected(tooDeepAt(doc_, at));
    // Only white space and comments keep a value's start open.
    if (starts_) {
      value_start_ = true;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '#') {
      value_start_ = false;
    }
    i = *next - 1;
  }
  return {};
}

}  // namespace

base::Result<void> Guard(std::string_view doc) {
  return Scanner(doc).Run();
}

}  // namespace env
