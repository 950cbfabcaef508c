#include "allowance/allowance.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "base/lines.hpp"
#include "sts6/query.hpp"

namespace allowance {
namespace {

bool isMarker(std::string_view line) {
  return line == "--VENDCREDIT BEGINS--" || line == "--VENDCREDIT ENDS--";
}

}  // namespace

std::string creditText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!isMarker(line)) text += line;
  }
  return text;
}

base::Result<std::string> readCredit(const std::string& file) {
  base::Result<base::File> in = base::OpenInput(file);
  if (!in) return std::unexpected(std::move(in.error()));
  base::LineReader reader(in->get());
  std::vector<std::string> lines;
  while (std::optional<std::string> line = reader.Next()) {
    lines.push_back(std::move(*line));
  }
  // Half a credit file is no credit: nothing goes out.
  if (const std::optional<base::Error>& err = reader.Err()) {
    return std::unexpected(
        base::Wrapf(*err, "error reading file {}: {}", file, err->Text()));
  }
  return creditText(lines);
}

base::Result<void> loadAllowance(const std::string& file) {
  base::Result<std::string> text = readCredit(file);
  if (!text) return std::unexpected(text.error());
  sts6::Reply r = sts6::Query("SM?CIH%s~", {*text});
  if (!r.ok()) {
    return std::unexpected(
        base::Wrapf(*r.err, "error {}, failed to load in vending allowance: {}",
                    r.res.Status, r.err->Text()));
  }
  return {};
}

}  // namespace allowance
