#include "sts6/command.hpp"

namespace sts6 {

std::string FormatCommand(std::string_view format,
                          const std::vector<std::string>& args) {
  std::size_t size = format.size();
  for (const std::string& a : args)
    size += a.size();
  std::string out;
  out.reserve(size);
  std::size_t next = 0;
  // The text between verbs is copied in runs.
  while (!format.empty()) {
    const std::size_t pct = format.find('%');
    if (pct == std::string_view::npos || pct + 1 == format.size()) {
      out += format;
      break;
    }
    out.append(format.data(), pct);
    const char verb = format[pct + 1];
    if (verb == 's' && next < args.size()) {
      out += args[next++];
      format.remove_prefix(pct + 2);
    } else if (verb == '%') {
      out += '%';
      format.remove_prefix(pct + 2);
    } else {
      out += '%';  // Not a verb: the "%" stands as written.
      format.remove_prefix(pct + 1);
    }
  }
  return out;
}

}  // namespace sts6
