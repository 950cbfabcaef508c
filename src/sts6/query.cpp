#include "sts6/query.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/interrupt.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "sts6/connect.hpp"
#include "sts6/frame.hpp"
#include "sts6/ptvd.hpp"

namespace sts6 {

namespace {

// The reply's identifier and status digits, and its six trailing
// characters.
constexpr std::size_t kHeadSize = 7;
constexpr std::size_t kTailSize = 6;

// Whether the two status bytes are two non-digit characters. Two bytes
// that form one UTF-8 character are a single character, so not two.
bool twoNonDigits(unsigned char a, unsigned char b) {
  const bool one_char = a >= 0xC2 && a <= 0xDF && b >= 0x80 && b <= 0xBF;
  return !one_char && !base::IsDigit(static_cast<char>(a)) &&
         !base::IsDigit(static_cast<char>(b));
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

// A record with only the command text set.
Response sentOnly(std::string cmd) {
  Response res;
  res.Send = std::move(cmd);
  return res;
}

Reply failed(Response res, base::Error err) {
  return Reply{std::move(res), std::move(err)};
}

// The command for the interrupt's lines: its start, safe for a terminal.
// Most commands are plain text and need no copy.
void awaiting(std::string_view cmd) {
  constexpr std::size_t kCommandShown = 24;
  const std::string_view start = cmd.substr(0, kCommandShown);
  const bool cut = cmd.size() > kCommandShown;
  bool plain = true;
  for (char c : start) {
    plain = plain && c >= 0x20 && c < 0x7F;
  }
  if (plain) {
    base::Awaiting(start, cut);
  } else {
    base::Awaiting(Escaped(start), cut);
  }
}

std::size_t placeholders(std::string_view format) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (format[i + 1] == 's') ++n;
    ++i;  // "%%" is one literal percent sign.
  }
  return n;
}

}  // namespace

std::string FormatCommand(std::string_view format,
                          const std::vector<std::string>& args) {
  std::size_t size = format.size();
  for (const std::string& a : args)
    size += a.size();
  std::string out;
  out.reserve(size);
  std::size_t next = 0;
  // The text between verbs is copied in runs.
  while (!format.empty()) {
    const std::size_t pct = format.find('%');
    if (pct == std::string_view::npos || pct + 1 == format.size()) {
      out += format;
      break;
    }
    out.append(format.data(), pct);
    const char verb = format[pct + 1];
    if (verb == 's' && next < args.size()) {
      out += args[next++];
      format.remove_prefix(pct + 2);
    } else if (verb == '%') {
      out += '%';
      format.remove_prefix(pct + 2);
    } else {
      out += '%';  // Not a verb: the "%" stands as written.
      format.remove_prefix(pct + 1);
    }
  }
  return out;
}

namespace {

// ParseReply on texts the record may keep, so that nothing is copied. The
// one Reply is filled in place and returned on every way out.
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
  if (twoNonDigits(static_cast<unsigned char>(text[5]),
                   static_cast<unsigned char>(text[6]))) {
    return std::unexpected(base::Errorf(
        "undefined error: {}: {}", Escaped(status_text), EscapedReply(text)));
  }
  base::Result<std::int32_t> status = parseStatus(status_text);
  if (!status) {
    return std::unexpected(base::Wrapf(status.error(), "status code {}", Escaped(status_text)));
  }
  return status;
}

Reply parseReply(std::string cmd, std::string reply) {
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

}  // namespace

Reply ParseReply(const std::string& cmd, const std::string& reply) {
  return parseReply(cmd, reply);
}

Reply Query(std::string_view format, const std::vector<std::string>& args) {
  std::string cmd = FormatCommand(format, args);
  // Nothing goes out half-made: a wrong argument count or a command that
  // no frame can hold is refused before sending.
  if (const std::size_t want = placeholders(format); want != args.size()) {
    return failed(
        sentOnly(std::move(cmd)),
        base::Errorf("command format {} expects {} argument(s), got {}",
                     base::Quote(format), want, args.size()));
  }
  if (Framed()) {
    if (base::Result<void> fits = FitsFrame(cmd); !fits) {
      return failed(sentOnly(std::move(cmd)), std::move(fits.error()));
    }
  }
  // The run ends between exchanges, never inside one.
  if (std::optional<base::Error> stop = base::InterruptError()) {
    return failed(sentOnly(std::move(cmd)), std::move(*stop));
  }
  if (base::Result<void> in_step = InStep(); !in_step) {
    return failed(sentOnly(std::move(cmd)), std::move(in_step.error()));
  }
  awaiting(cmd);
  // A signal between the look above and this one would find no reply
  // due, and leave the wait unbounded.
  if (std::optional<base::Error> stop = base::InterruptError()) {
    base::Answered();
    return failed(sentOnly(std::move(cmd)), std::move(*stop));
  }
  if (base::Result<void> sent = Send(cmd); !sent) {
    base::Answered();
    return failed(sentOnly(std::move(cmd)),
                  base::Wrapf(sent.error(), "send"));
  }
  std::string reply = Recv();
  base::Answered();
  // A serial read that failed before the carriage return leaves a piece of
  // a reply; read as a whole one, it could pass for a success.
  if (!Framed() && !reply.empty() && reply.back() != '\r') {
    base::Error err = base::Errorf(
        "recv: reply ended before its carriage return: {}", Shown(reply));
    Response res = sentOnly(std::move(cmd));
    res.Recv = std::move(reply);
    return failed(std::move(res), std::move(err));
  }
  return parseReply(std::move(cmd), std::move(reply));
}

namespace {

// The length of the character at the front of `s` that Escaped writes as
// bytes beyond what EscapeControls does; 0 for any other.
std::size_t hiddenAt(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == '\r' || b == '\n' || b == 0x7F) return 1;
  if (s.size() >= 2 && b == 0xD8 && static_cast<unsigned char>(s[1]) == 0x9C) {
    return 2;  // U+061C
  }
  if (s.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  const auto b2 = static_cast<unsigned char>(s[2]);
  if (b == 0xEF && b1 == 0xBB && b2 == 0xBF) return 3;  // U+FEFF
  if (b != 0xE2) return 0;
  if (b1 == 0x80 && ((b2 >= 0x8B && b2 <= 0x8F) || (b2 >= 0xAA && b2 <= 0xAE))) {
    return 3;  // U+200B to U+200F, U+202A to U+202E
  }
  if (b1 == 0x81 && b2 >= 0xA0 && b2 <= 0xA9) return 3;  // U+2060 to U+2069
  return 0;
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
