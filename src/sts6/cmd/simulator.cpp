#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "sts6/cmd/key_internal.hpp"
#include "sts6/ptvd.hpp"

namespace cmd {

namespace {

std::int32_t typeOf(std::string_view name) {
  if (name == "VCDK") return 3;
  if (name == "VDDK") return 1;
  if (name == "VUDK") return 2;
  return 0;
}

base::Time yearStart(std::string_view year) {
  if (year.size() != 4) return base::Time{};
  int y = 0;
  for (char c : year) {
    if (c < '0' || c > '9') return base::Time{};
    y = y * 10 + (c - '0');
  }
  return base::FromCivil(y, 1, 1);
}

void setField(api::Key& k, std::string_view code, std::string_view value) {
  if (code == "KEN") {
    k.Expiry = sts6::ParseInt32(value);
  } else if (code == "KRN") {
    k.Revision = sts6::ParseInt32(value);
  } else if (code == "SGC") {
    k.SGC = sts6::ParseInt32(value);
  } else if (code == "DKGA") {
    k.Version = value == "04" ? api::V6 : api::V4;
  } else if (code == "TYPE") {
    k.Type = typeOf(value);
  } else if (code == "BASEDATE") {
    k.BaseDate = yearStart(value);
  }
}

}  // namespace

std::string readKeyText(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return text;
    if (n < 0) {
      // The line the error cut off is no line: "KEN=12" cut to "KEN=1"
      // would read as a wrong value.
      std::size_t lf = text.rfind('\n');
      text.resize(lf == std::string::npos ? 0 : lf + 1);
      return text;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

std::vector<api::Key> parseSimulatorKeys(std::string_view text) {
  std::vector<api::Key> keys;
  std::optional<api::Key> current;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::size_t len = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(0, len);
    text.remove_prefix(len);

    if (line[0] == '[') {
      if (current) keys.push_back(*current);
      current = api::Key{};
      // The key number sits at offsets 6 and 7, as in "[VKEY 07]".
      if (line.size() >= 8) {
        current->KeyID = sts6::ParseInt32(line.substr(6, 2));
      }
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !current) continue;
    std::string_view value = line.substr(eq + 1);
    value = value.substr(0, value.find('='));
    setField(*current, line.substr(0, eq), base::TrimSpace(value));
  }
  if (current) keys.push_back(*current);
  return keys;
}

std::vector<api::Key> simulatorInit(const std::string& ini) {
  int fd = ::open(ini.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    base::Fatalf("failed to read key file {}\n",
                 base::SysError("open " + ini, errno).Text());
  }
  std::string text = readKeyText(fd);
  ::close(fd);
  return parseSimulatorKeys(text);
}

}  // namespace cmd
