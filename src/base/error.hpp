#pragma once
// Error values: each layer puts its context in front of the error beneath
// and keeps that error as its cause. Result<T> carries a value or an Error.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace base {

struct Error {
  std::string text;                    // The whole message, cause included.
  std::shared_ptr<const Error> cause;  // The error beneath; null at the root.

  const std::string& Text() const { return text; }
  // The innermost cause (this error itself when it has none).
  const Error& Root() const;
};

template <typename T>
using Result = std::expected<T, Error>;

// A root error: the formatted text, no cause.
template <typename... A>
Error Errorf(fmt::format_string<A...> f, A&&... a) {
  return Error{fmt::format(f, std::forward<A>(a)...), nullptr};
}

// An error that keeps `cause`. The format places the cause's text itself,
// usually as its last argument: Wrapf(e, "reading {}: {}", path, e.Text()).
template <typename... A>
Error Wrapf(const Error& cause, fmt::format_string<A...> f, A&&... a) {
  return Error{fmt::format(f, std::forward<A>(a)...),
               std::make_shared<const Error>(cause)};
}

// "<what>: <strerror(err)>", the form every failed system call reports.
Error SysError(const std::string& what, int err);

}  // namespace base
