/*
 * Builds system-call errors from an errno value the caller passes in.
 */
#include "base/error.hpp"

#include <cstring>

namespace base {

Error SysError(const std::string& what, int err, ErrorKind kind) {
  return Error{what + ": " + std::strerror(err), kind};
}

}  // namespace base
