#include "sts6/reply.hpp"

#include <fmt/format.h>

#include "crc16/crc16.hpp"

namespace sts6 {

std::string FormatReply(std::string_view id, int status,
                        const std::vector<std::string>& fields) {
  std::string r = fmt::format("{}{:02}", id, status);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) r += '~';
    r += fields[i];
  }
  r += fmt::format("~{:04X}\r", crc16::ChecksumSTS(r));
  return r;
}

}  // namespace sts6
