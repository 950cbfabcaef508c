#include "allowance/allowance.hpp"

#include <errno.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/lines.hpp"
#include "sts6/query.hpp"

namespace allowance {
namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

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
  File in{std::fopen(file.c_str(), "re")};
  if (!in) {
    base::Error cause = base::SysError("open " + file, errno);
    return std::unexpected(base::Wrapf(cause, "failed to open file \"{}\": {}",
                                       file, cause.Text()));
  }
  base::LineReader reader(in.get());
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
