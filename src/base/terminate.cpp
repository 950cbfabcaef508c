// What a static program prints when it ends through std::terminate (an
// exception nothing caught), in place of the C++ library's handler. That
// one names the exception's type through the library's demangler, which
// adds some 36 KB to every static program; this one writes the exception's
// own text, then aborts as that one does:
//   terminate called after throwing an exception
//     what():  stoi
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

void put(const char* s) {
  std::size_t left = std::strlen(s);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, s, left);
    if (n <= 0) return;
    s += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  // A what() that throws brings the run here a second time.
  static bool again = false;
  if (!again) {
    again = true;
    if (std::exception_ptr e = std::current_exception()) {
      put("terminate called after throwing an exception\n");
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        put("  what():  ");
        put(ex.what());
        put("\n");
      } catch (...) {
      }
    } else {
      put("terminate called without an active exception\n");
    }
  }
  std::abort();
}

}  // namespace __gnu_cxx
