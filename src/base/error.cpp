#include "base/error.hpp"

#include <cstring>

namespace base {

Error SysError(const std::string& what, int err) {
  return Error{what + ": " + std::strerror(err), ErrorKind::Report};
}

}  // namespace base
