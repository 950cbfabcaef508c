#include "solicit/solicit.hpp"

#include <utility>

#include "base/file.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "base/stdfds.hpp"
#include "solicit/armor.hpp"
#include "sts6/command.hpp"
#include "sts6/connect.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

namespace solicit {
namespace {

// An armored block holds a printable string, space to "}": anything else,
// a control or a character that reorders or hides text among them, would
// reach the terminal or break the block's lines.
bool printable(std::string_view request) {
  for (char c : request) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7D) return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> keyField(std::string_view text, bool network) {
  return sts6::PrStrWhole(rdArmor(text), network, sts6::kRequest.fixed);
}

namespace {

// The public key of `file` as the request command's field.
base::Result<std::string> fileField(const std::string& file) {
  base::Result<std::string> text = base::ReadFile(file);
  if (!text) {
    return std::unexpected(base::Errorf("failed to open file \"{}\": {}", file,
                                        text.error().Text()));
  }
  base::Result<std::string> field = keyField(*text, sts6::Framed());
  if (!field) {
    return std::unexpected(base::Errorf("error public key in \"{}\": {}", file,
                                        field.error().Text()));
  }
  return field;
}

}  // namespace

base::Result<std::string> keysReq(const std::string& file) {
  base::Result<std::string> field = fileField(file);
  if (!field) return std::unexpected(std::move(field.error()));
  sts6::Reply r = sts6::Query(sts6::kRequest.form, {*field});
  if (r.err && r.err->kind == base::ErrorKind::Stopped) {
    // Held back before it went out: the three-line entry would show an
    // empty reply and hide why.
    return std::unexpected(
        base::Wrapf(*r.err, "error can't create the request"));
  }
  if (!r.ok()) {
    // Without a reply the entry below would not say why: a send that timed
    // out is told first, as a failed serial read is.
    if (r.res.Recv.empty() && r.err->Text() != "recv") {
      base::Log(r.err->Text());
    }
    // The status, the command and the reply, one to a line; Log adds the
    // final line feed only when the reply lacks one.
    return std::unexpected(base::Errorf(
        "error can't create the request: {}\n{}\n{}", r.res.Status,
        sts6::Escaped(r.res.Send), sts6::EscapedReply(r.res.Recv)));
  }
  // Element 1 holds the request; without even its type letter there is no
  // request to print.
  if (r.res.Body.size() < 2 || r.res.Body[1].empty()) {
    return std::unexpected(base::Errorf(
        "error can't create the request: the reply to SM?KC holds no request "
        "field: {}",
        base::Quote(r.res.Recv)));
  }
  const std::string request = sts6::RdStr(r.res.Body[1]);
  if (!printable(request)) {
    return std::unexpected(base::Errorf(
        "error can't create the request: the request field of the reply to "
        "SM?KC holds characters outside the printable-string alphabet (space "
        "to \"}}\"): {}",
        base::Quote(r.res.Recv)));
  }
  if (base::Result<void> in_step = sts6::LastInStep(); !in_step) {
    return std::unexpected(
        base::Wrapf(in_step.error(), "error can't create the request"));
  }
  return prArmor("VKLOAD.REQ.1", request);
}

base::Result<void> writeRequest(const std::string& file) {
  base::Result<std::string> block = keysReq(file);
  if (!block) return std::unexpected(std::move(block.error()));
  return base::WriteOutput(*block + "\n", "the request");
}

}  // namespace solicit
