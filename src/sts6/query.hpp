#pragma once
// One command and its reply: format, send, receive, check the two-digit
// status, split the fields.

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

// Fills each "%s" of `format` in turn with the next of `args` (the
// arguments are not scanned again), sends the command and reads its reply.
// Errors: "recv" for an empty reply, "undefined error: %s: %s",
// "status code %v: %w", "sts6: %#v" for a status other than 0, and an error
// showing the reply when it is too short to hold its parts. In network mode
// a command too long for one frame is refused and nothing is sent. Never
// stops the process itself. Between `Connect` and `Close`.
Reply Query(std::string_view format, const std::vector<std::string>& args = {});

// The command text Query sends for `format` and `args`: "%%" gives one
// "%", a "%s" without an argument left stays as written, any other text is
// copied. Query refuses a format whose "%s" count differs from args.size().
std::string FormatCommand(std::string_view format,
                          const std::vector<std::string>& args);

// Takes a reply text apart as Query does, for a command `cmd` already sent.
Reply ParseReply(const std::string& cmd, const std::string& reply);

// The record in source-like form:
// sts6.Response{ID:"…", Status:…, Send:"…", Recv:"…", Body:[]string(nil)},
// with a filled Body as []string{"…", "…"}.
std::string GoSyntax(const Response& r);

}  // namespace sts6
