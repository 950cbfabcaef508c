#include "sts6/query.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/interrupt.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "sts6/connect.hpp"
#include "sts6/frame.hpp"
#include "sts6/ptvd.hpp"

namespace sts6 {

namespace {

// A record with only the command text set.
Response sentOnly(std::string cmd) {
  Response res;
  res.Send = std::move(cmd);
  return res;
}

Reply failed(Response res, base::Error err) {
  return Reply{std::move(res), std::move(err)};
}

// The command for the interrupt's lines: its start, safe for a terminal.
// Most commands are plain text and need no copy.
void awaiting(std::string_view cmd) {
  constexpr std::size_t kCommandShown = 24;
  const std::string_view start = cmd.substr(0, kCommandShown);
  const bool cut = cmd.size() > kCommandShown;
  bool plain = true;
  for (char c : start) {
    plain = plain && c >= 0x20 && c < 0x7F;
  }
  if (plain) {
    base::Awaiting(start, cut);
  } else {
    base::Awaiting(Escaped(start), cut);
  }
}

}  // namespace

Reply Query(std::string_view format, const std::vector<std::string>& args) {
  std::string cmd = FormatCommand(format, args);
  // Nothing goes out half-made: a wrong argument count or a command that
  // no frame can hold is refused before sending.
  if (const std::size_t want = Verbs(format); want != args.size()) {
    return failed(
        sentOnly(std::move(cmd)),
        base::Errorf("command format {} expects {} argument(s), got {}",
                     base::Quote(format), want, args.size()));
  }
  if (Framed()) {
    if (base::Result<void> fits = FitsFrame(cmd); !fits) {
      return failed(sentOnly(std::move(cmd)), std::move(fits.error()));
    }
  }
  // The run ends between exchanges, never inside one.
  if (std::optional<base::Error> stop = base::InterruptError()) {
    return failed(sentOnly(std::move(cmd)), std::move(*stop));
  }
  if (base::Result<void> in_step = InStep(); !in_step) {
    return failed(sentOnly(std::move(cmd)), std::move(in_step.error()));
  }
  awaiting(cmd);
  // A signal between the look above and this one would find no reply
  // due, and leave the wait unbounded.
  if (std::optional<base::Error> stop = base::InterruptError()) {
    base::Answered();
    return failed(sentOnly(std::move(cmd)), std::move(*stop));
  }
  if (base::Result<void> sent = Send(cmd); !sent) {
    base::Answered();
    return failed(sentOnly(std::move(cmd)), base::Wrapf(sent.error(), "send"));
  }
  std::string reply = Recv();
  base::Answered();
  // A serial read that failed before the carriage return leaves a piece of
  // a reply; read as a whole one, it could pass for a success.
  if (!Framed() && !reply.empty() && reply.back() != '\r') {
    base::Error err = base::Errorf(
        "recv: reply ended before its carriage return: {}", Shown(reply));
    Response res = sentOnly(std::move(cmd));
    res.Recv = std::move(reply);
    return failed(std::move(res), std::move(err));
  }
  return ParseReply(std::move(cmd), std::move(reply));
}

}  // namespace sts6
