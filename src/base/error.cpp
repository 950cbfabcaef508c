#include "base/error.hpp"

#include <cstring>

namespace base {

const Error& Error::Root() const {
  const Error* e = this;
  while (e->cause)
    e = e->cause.get();
  return *e;
}

Error SysError(const std::string& what, int err) {
  return Error{what + ": " + std::strerror(err), nullptr};
}

}  // namespace base
