#include "allowance/allowance.hpp"

#include <optional>
#include <utility>

#include "base/file.hpp"
#include "sts6/command.hpp"
#include "sts6/connect.hpp"
#include "sts6/frame.hpp"
#include "sts6/query.hpp"

namespace allowance {
namespace {

// The longest credit text one network frame carries beside the rest of
// the command.
constexpr std::size_t kMaxNetCredit = sts6::FrameRoom(sts6::kCredit.fixed);
// A serial line has no such bound, but no credit file comes near this one,
// and the command is copied a few times on its way out: the bound keeps
// the tool's memory small. The link reads no longer reply line either.
constexpr std::size_t kMaxSerialCredit = std::size_t{1} << 20;

bool isMarker(std::string_view line) {
  return line == "--VENDCREDIT BEGINS--" || line == "--VENDCREDIT ENDS--";
}

}  // namespace

base::Result<std::string> creditText(std::string_view file,
                                     base::LineReader& lines, bool network) {
  std::string text;
  std::size_t number = 0;
  while (std::optional<std::string> line = lines.Next()) {
    ++number;
    if (isMarker(*line)) continue;
    // On a serial link a carriage return ends the command and the module
    // takes the rest as a command of its own; a credit file means the same
    // on every link, so it is refused on all.
    if (line->find('\r') != std::string::npos) {
      return std::unexpected(base::Errorf(
          "error in file {}: line {} holds a carriage return, which ends a "
          "module command",
          file, number));
    }
    text += *line;
    if (text.size() > (network ? kMaxNetCredit : kMaxSerialCredit)) {
      return std::unexpected(base::Errorf(
          "error in file {}: credit text too long for {}: more than {} bytes "
          "by line {}",
          file, network ? "a network frame" : "a serial line",
          network ? kMaxNetCredit : kMaxSerialCredit, number));
    }
  }
  // Half a credit file is no credit: nothing goes out.
  if (const std::optional<base::Error>& err = lines.Err()) {
    return std::unexpected(base::Wrapf(*err, "error reading file {}", file));
  }
  return text;
}

base::Result<std::string> creditText(std::string_view file,
                                     std::string_view text, bool network) {
  base::LineReader lines(text);
  return creditText(file, lines, network);
}

base::Result<std::string> readCredit(const std::string& file, bool network) {
  base::Result<base::Head> head = base::ReadInputHead(file);
  if (!head) return std::unexpected(std::move(head.error()));
  // A credit text too long for its link is refused by the lines before the
  // file's bound, as the first line that shows it; past the bound only
  // whole lines count.
  std::string_view text = head->text;
  if (head->over) text = text.substr(0, text.rfind('\n') + 1);
  base::Result<std::string> credit = creditText(file, text, network);
  if (credit && head->over) {
    return std::unexpected(std::move(*head->over));
  }
  return credit;
}

base::Result<void> loadAllowance(const std::string& file) {
  base::Result<std::string> text = readCredit(file, sts6::Framed());
  if (!text) return std::unexpected(text.error());
  sts6::Reply r = sts6::Query(sts6::kCredit.form, {*text});
  if (!r.ok()) {
    return std::unexpected(base::Wrapf(
        *r.err, "error {}, failed to load in vending allowance", r.res.Status));
  }
  return sts6::LastInStep();
}

}  // namespace allowance
