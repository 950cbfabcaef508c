#pragma once
// A module reply: as the module writes it, and taken apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sts6 {

// One module reply as Query returns it.
struct Response {
  std::string ID;  // Characters 0 to 4 of the reply.
  std::int32_t Status = 0;
  std::string Send;  // The command text, without checksum or line end.
  std::string Recv;  // The reply as received, trailing characters included.
  std::vector<std::string>
      Body;  // Fields with their type letters; success only.
};

// The record on every way out, and the error on failure.
struct Reply {
  Response res;
  std::optional<base::Error> err;

  bool ok() const { return !err.has_value(); }
};

// `id`, `status` in two decimal digits, the fields joined by "~", then
// "~", the CRC of everything before that "~" in four upper-case hex digits
// and a carriage return: "SM!GL00PA1~PB2~7593\r". Never fails.
std::string FormatReply(std::string_view id, int status,
                        const std::vector<std::string>& fields = {});

// Takes a reply text apart as Query does, for a command `cmd` already sent.
Reply ParseReply(std::string cmd, std::string reply);

// `s` safe for a terminal, for module bytes and command texts in log and
// error lines: base::EscapeControls' controls and also carriage return,
// line feed, DEL and the invisible characters that reorder or hide text
// (U+061C, U+200B to U+200F, U+202A to U+202E, U+2060 to U+2069, U+FEFF),
// each byte written \x and two lowercase hex digits: "A\x0dB\xe2\x80\xae".
std::string Escaped(std::string_view s);

// As Escaped, but the line end that ends `s` (a carriage return, a line
// feed, or both in that order) stays as it is: for the texts that show a
// reply with its own line end.
std::string EscapedReply(std::string_view s);

// The record as the error for a status other than 0 shows it:
// sts6.Response{ID:"ABCDE", Status:26, Send:"SM?GAN7~", Recv:"ABCDE26\r",
// Body:[]string(nil)}, the texts quoted with backslash escapes; a filled
// Body is written []string{"Pa", ""}.
std::string ResponseText(const Response& r);

}  // namespace sts6
