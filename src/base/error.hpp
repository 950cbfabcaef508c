#pragma once
// Error values: each layer puts its context in front of the error beneath.
// Result<T> carries a value or an Error.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace base {

// The step an error comes from, for a caller that acts on it; the text is
// for people and is never matched.
enum class ErrorKind : unsigned char {
  Other,     // Nothing a caller tells apart.
  Open,      // An input file could not be opened.
  Read,      // An opened input file could not be read.
  TooLarge,  // An input file over its size bound.
  Logged,    // Logged where it happened (or not worth a line): say no more.
  Stopped,   // A command was held back: an interrupt came, or the module
             // had sent something unasked. Nothing went out.
};

struct Error {
  std::string text;  // The whole message, the layers beneath included.
  ErrorKind kind = ErrorKind::Other;

  const std::string& Text() const { return text; }
};

template <typename T>
using Result = std::expected<T, Error>;

// An error of kind Other with the formatted text.
template <typename... A>
Error Errorf(fmt::format_string<A...> f, A&&... a) {
  return Error{fmt::format(f, std::forward<A>(a)...), ErrorKind::Other};
}

// An error with the kind of `cause` and the formatted text, which places
// the cause's text itself, usually last: Wrapf(e, "reading {}: {}", path,
// e.Text()).
template <typename... A>
Error Wrapf(const Error& cause, fmt::format_string<A...> f, A&&... a) {
  return Error{fmt::format(f, std::forward<A>(a)...), cause.kind};
}

// "<what>: <strerror(err)>", the form every failed system call reports.
Error SysError(const std::string& what, int err,
               ErrorKind kind = ErrorKind::Other);

}  // namespace base
