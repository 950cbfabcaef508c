#pragma once
// Error values: each layer puts its context in front of the error beneath.
// Result<T> carries a value or an Error.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace base {

// What the caller does with an error. Where it came from is the text's
// business: the text is for people and is never matched.
enum class ErrorKind : unsigned char {
  Report,   // Log the text once, at the top; the run has failed.
  Logged,   // Logged where it happened, or not worth a line: say no more.
  Stopped,  // A command was held back (an interrupt came, or the module had
            // sent something unasked): nothing went out, and the run ends.
};

struct Error {
  std::string text;  // The whole message, the layers beneath included.
  ErrorKind kind = ErrorKind::Report;

  const std::string& Text() const { return text; }
};

template <typename T>
using Result = std::expected<T, Error>;

// An error of kind Report with the formatted text.
template <typename... A>
Error Errorf(fmt::format_string<A...> f, A&&... a) {
  return Error{fmt::format(f, std::forward<A>(a)...), ErrorKind::Report};
}

// `cause` with the formatted context in front, as "<context>: <cause>",
// and the cause's kind: Wrapf(e, "reading {}", path).
template <typename... A>
Error Wrapf(const Error& cause, fmt::format_string<A...> f, A&&... a) {
  std::string text = fmt::format(f, std::forward<A>(a)...);
  text += ": ";
  text += cause.text;
  return Error{std::move(text), cause.kind};
}

// For the messages that place the cause's text themselves, or change it:
// the formatted text, with the kind of `cause`.
template <typename... A>
Error Rewordf(const Error& cause, fmt::format_string<A...> f, A&&... a) {
  return Error{fmt::format(f, std::forward<A>(a)...), cause.kind};
}

// An error of kind Logged: `message` has been logged, or is not worth a
// line.
inline Error Logged(std::string message) {
  return Error{std::move(message), ErrorKind::Logged};
}

// "<what>: <strerror(err)>", the form every failed system call reports.
Error SysError(const std::string& what, int err);

}  // namespace base
