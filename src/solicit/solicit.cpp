#include "solicit/solicit.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/log.hpp"
#include "base/quote.hpp"
#include "solicit/armor.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

namespace solicit {
namespace {

// Closes the descriptor on every way out of readFile.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

base::Result<std::string> readFile(const std::string& file) {
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(base::SysError("open " + file, errno));
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::SysError("read " + file, errno));
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> keysReq(const std::string& file) {
  base::Result<std::string> text = readFile(file);
  if (!text) {
    base::Logf("failed to open file \"{}\": {}", file, text.error().Text());
    return std::nullopt;
  }
  sts6::Reply r = sts6::Query("SM?KC%s~", {sts6::PrStr(rdArmor(*text))});
  if (!r.ok()) {
    // The status, the command and the reply, one to a line; Log adds the
    // final line feed only when the reply lacks one.
    base::Logf("error can't create the request: {}\n{}\n{}", r.res.Status,
               r.res.Send, r.res.Recv);
    return std::nullopt;
  }
  // Element 1 holds the request; without even its type letter there is no
  // request to print.
  if (r.res.Body.size() < 2 || r.res.Body[1].empty()) {
    base::Logf(
        "error can't create the request: the reply to SM?KC holds no request "
        "field: {}",
        base::Quote(r.res.Recv));
    return std::nullopt;
  }
  return prArmor("VKLOAD.REQ.1", sts6::RdStr(r.res.Body[1]));
}

}  // namespace solicit
