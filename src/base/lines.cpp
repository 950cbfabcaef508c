#include "base/lines.hpp"

#include <errno.h>

namespace base {

Result<File> OpenInput(const std::string& path) {
  File f{std::fopen(path.c_str(), "re")};
  if (!f) {
    Error cause = SysError("open " + path, errno);
    return std::unexpected(
        Wrapf(cause, "failed to open file \"{}\": {}", path, cause.Text()));
  }
  return f;
}

int LineReader::get() {
  if (f_ == nullptr) {
    if (taken_ == text_.size()) return EOF;
    return static_cast<unsigned char>(text_[taken_++]);
  }
  int c = std::getc(f_);
  if (c != EOF && ++taken_ > limit_) {
    err_ = Errorf("read: larger than {} bytes", limit_);
    return EOF;
  }
  return c;
}

std::optional<std::string> LineReader::Next() {
  if (done_) return std::nullopt;
  std::string line;
  errno = 0;
  for (;;) {
    int c = get();
    if (c == EOF) break;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // The carriage return counts: it is part of the line until a line feed
    // follows it.
    if (line.size() == kMaxLine - 1) {
      done_ = true;
      err_ =
          Errorf("line too long (over {} bytes with its line feed)", kMaxLine);
      return std::nullopt;
    }
    line += static_cast<char>(c);
  }
  done_ = true;
  if (err_) return std::nullopt;
  if (f_ != nullptr && std::ferror(f_)) {
    err_ = SysError("read", errno != 0 ? errno : EIO);
    return std::nullopt;
  }
  // An input that ends without a line feed still ends its last line.
  if (line.empty()) return std::nullopt;
  if (line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace base
