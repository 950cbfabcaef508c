#include "sts6/reply.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "crc16/crc16.hpp"

namespace sts6 {

std::string FormatReply(std::string_view id, int status,
                        const std::vector<std::string>& fields) {
  std::string r = fmt::format("{}{:02}", id, status);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) r += '~';
    r += fields[i];
  }
  r += fmt::format("~{:04X}\r", crc16::ChecksumSTS(r));
  return r;
}

namespace {

// The reply's identifier and status digits, and its six trailing
// characters.
constexpr std::size_t kHeadSize = 7;
constexpr std::size_t kTailSize = 6;

// Whether the two status bytes are two non-digit characters. Two bytes
// that form one UTF-8 character are a single character, so not two.
bool twoNonDigits(std::string_view two) {
  char32_t cp = 0;
  const bool one_char = base::Utf8At(two, cp) == 2;
  return !one_char && !base::IsDigit(two[0]) && !base::IsDigit(two[1]);
}

// An optional sign and at least one digit, nothing else.
base::Result<std::int32_t> parseStatus(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty();
  for (char c : digits) {
    ok = ok && base::IsDigit(c);
  }
  if (!ok) {
    return std::unexpected(
        base::Errorf("parsing {}: invalid syntax", base::Quote(text)));
  }
  return base::ParseInt32(text);
}

// The fields of a success reply's body: the text between the head and the
// tail, split at every "~". The body is the hot path of a listing: one
// allocation for the vector, one per field.
std::vector<std::string> splitBody(std::string_view body) {
  std::size_t fields = 1;
  for (std::size_t t = body.find('~'); t != std::string_view::npos;
       t = body.find('~', t + 1)) {
    ++fields;
  }
  std::vector<std::string> out;
  out.reserve(fields);
  std::size_t start = 0;
  for (;;) {
    const std::size_t tilde = body.find('~', start);
    if (tilde == std::string_view::npos) {
      out.emplace_back(body.substr(start));
      return out;
    }
    out.emplace_back(body.substr(start, tilde - start));
    start = tilde + 1;
  }
}

// The reply's status, or why it has none a tool can read.
base::Result<std::int32_t> replyStatus(const std::string& text) {
  const std::string_view status_text = std::string_view(text).substr(5, 2);
  if (twoNonDigits(status_text)) {
    return std::unexpected(base::Errorf(
        "undefined error: {}: {}", Escaped(status_text), EscapedReply(text)));
  }
  base::Result<std::int32_t> status = parseStatus(status_text);
  if (!status) {
    return std::unexpected(
        base::Wrapf(status.error(), "status code {}", Escaped(status_text)));
  }
  return status;
}

}  // namespace

// The texts are kept in the record, so that nothing is copied. The one
// Reply is filled in place and returned on every way out.
Reply ParseReply(std::string cmd, std::string reply) {
  Reply out;
  Response& res = out.res;
  res.Send = std::move(cmd);
  if (reply.empty()) {
    out.err = base::Errorf("recv");
    return out;
  }
  res.Recv = std::move(reply);
  const std::string& text = res.Recv;
  if (text.size() < kHeadSize) {
    out.err = base::Errorf("short reply: {}", base::Quote(text));
    return out;
  }
  base::Result<std::int32_t> status = replyStatus(text);
  if (!status) {
    out.err = std::move(status.error());
    return out;
  }
  if (*status != 0) {
    res.ID.assign(text, 0, 5);
    res.Status = *status;
    out.err = base::Errorf("sts6: {}", ResponseText(res));
    return out;
  }
  if (text.size() < kHeadSize + kTailSize) {
    out.err = base::Errorf("short reply: {}", base::Quote(text));
    return out;
  }
  res.ID.assign(text, 0, 5);
  res.Body = splitBody(std::string_view(text).substr(
      kHeadSize, text.size() - kHeadSize - kTailSize));
  return out;
}

namespace {

// The length of the character at the front of `s` that Escaped writes as
// bytes beyond what EscapeControls does; 0 for any other.
std::size_t hiddenAt(std::string_view s) {
  char32_t c = 0;
  const std::size_t n = base::Utf8At(s, c);
  const bool hidden = c == '\r' || c == '\n' || c == 0x7F || c == 0x061C ||
                      c == 0xFEFF || (c >= 0x200B && c <= 0x200F) ||
                      (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2060 && c <= 0x2069);
  return hidden ? n : 0;
}

}  // namespace

std::string Escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = hiddenAt(s.substr(i));
    if (n == 0) {
      ++i;
      continue;
    }
    out += base::EscapeControls(s.substr(from, i - from));
    for (std::size_t k = 0; k < n; ++k) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i + k]));
    }
    i += n;
    from = i;
  }
  out += base::EscapeControls(s.substr(from));
  return out;
}

std::string EscapedReply(std::string_view s) {
  std::size_t end = s.size();
  if (end > 0 && s[end - 1] == '\n') --end;
  if (end > 0 && s[end - 1] == '\r') --end;
  return Escaped(s.substr(0, end)) + std::string(s.substr(end));
}

std::string ResponseText(const Response& r) {
  std::string body = "[]string(nil)";
  if (!r.Body.empty()) {
    body = "[]string{";
    for (std::size_t i = 0; i < r.Body.size(); ++i) {
      if (i > 0) body += ", ";
      body += base::Quote(r.Body[i]);
    }
    body += "}";
  }
  return fmt::format(
      "sts6.Response{{ID:{}, Status:{}, Send:{}, Recv:{}, Body:{}}}",
      base::Quote(r.ID), r.Status, base::Quote(r.Send), base::Quote(r.Recv),
      body);
}

}  // namespace sts6
