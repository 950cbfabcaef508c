#include "load/load.hpp"

#include <sys/prctl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/lines.hpp"
#include "base/log.hpp"
#include "env/env.hpp"
#include "sts6/connect.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

namespace load {
namespace {

// The module needs this breather after each successful step.
constexpr std::chrono::milliseconds kPause{30};

void pause() {
  std::this_thread::sleep_for(kPause);
}

// The status the module answers when the slot is already active; on the
// finish it means the slot needed no more.
constexpr std::int32_t kActive = 26;

constexpr std::string_view kReserve = "SM?KR%s~";
constexpr std::string_view kLoad = "SM?KL%s~%s~";

// How far the run got, for a failure after the reservation.
struct Progress {
  std::string slot;  // The reservation's first field, never decoded.
  std::size_t keys = 0;
};

std::string notFinished(const Progress& p) {
  return fmt::format("; {} key{} loaded into slot {}, slot not finished",
                     p.keys, p.keys == 1 ? "" : "s", p.slot);
}

base::Result<void> reserve(const KeyLine& line, Progress& p) {
  sts6::Reply r = sts6::Query(kReserve, {line.field});
  if (!r.ok()) {
    if (r.res.Status == kActive) {
      return std::unexpected(base::Errorf("slot is already active"));
    }
    return std::unexpected(base::Wrapf(*r.err, "error {} no slot available: {}",
                                       r.res.Status, r.err->Text()));
  }
  // A successful reply holds at least one field.
  if (!r.res.Body.empty()) p.slot = r.res.Body.front();
  pause();
  return {};
}

base::Result<void> loadKey(const KeyLine& line, Progress& p) {
  if (env::Config.STSDebug) {
    sts6::Reply q = sts6::Query("SM?KQ%s~", {p.slot});
    if (!q.ok()) {
      return std::unexpected(
          base::Wrapf(*q.err, "error {} Query KEK Slot: {}{}", q.err->Text(),
                      sts6::ResponseText(q.res), notFinished(p)));
    }
    base::Logf("status of key slot {}: {}\n", p.slot,
               sts6::ResponseText(q.res));
    pause();
  }
  sts6::Reply r = sts6::Query(kLoad, {p.slot, line.field});
  if (!r.ok()) {
    return std::unexpected(base::Wrapf(*r.err, "error {} key {}: {}{}",
                                       r.res.Status, line.field, r.err->Text(),
                                       notFinished(p)));
  }
  ++p.keys;
  pause();
  return {};
}

}  // namespace

LineKind lineKind(std::string_view line, bool first) {
  if (first) return LineKind::Request;
  // An empty line is no key: sent, it would be an empty key command.
  if (line.empty() || line.front() == '#') return LineKind::Skip;
  return LineKind::Key;
}

base::Result<void> walkKeyFile(
    std::string_view file, std::string_view text, bool network,
    const std::function<base::Result<void>(const KeyLine&)>& each) {
  if (text.empty()) {
    return std::unexpected(base::Errorf(
        "error reading file {}: empty file, no slot request", file));
  }
  base::LineReader lines(text);
  std::size_t number = 0;
  while (std::optional<std::string> line = lines.Next()) {
    LineKind kind = lineKind(*line, ++number == 1);
    if (kind == LineKind::Skip) continue;
    const bool request = kind == LineKind::Request;
    // The command's other text: its format without the "%s" verbs, the
    // slot name (unknown yet) counted as empty.
    std::size_t rest = request ? kReserve.size() - 2 : kLoad.size() - 4;
    base::Result<std::string> field = sts6::PrStrWhole(*line, network, rest);
    if (!field) {
      return std::unexpected(base::Wrapf(field.error(),
                                         "error {} on line {} of {}: {}",
                                         request ? "slot request" : "key",
                                         number, file, field.error().Text()));
    }
    base::Result<void> done = each(KeyLine{kind, number, std::move(*field)});
    if (!done) return done;
  }
  if (const std::optional<base::Error>& err = lines.Err()) {
    return std::unexpected(
        base::Wrapf(*err, "error reading file {}: {}", file, err->Text()));
  }
  return {};
}

base::Result<void> loadKeys(const std::string& file) {
  base::Result<std::string> text = base::ReadInput(file);
  if (!text) return std::unexpected(std::move(text.error()));
  // Nothing goes out until the whole file has passed.
  const bool network = sts6::Framed();
  base::Result<void> checked =
      walkKeyFile(file, *text, network,
                  [](const KeyLine&) -> base::Result<void> { return {}; });
  if (!checked) return checked;
  // A sleep may overrun by the timer slack, 50 us by default and more in
  // practice; each pause would carry it. The module needs 30 ms, no more.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  Progress progress;
  base::Result<void> sent =
      walkKeyFile(file, *text, network, [&](const KeyLine& line) {
        return line.kind == LineKind::Request ? reserve(line, progress)
                                              : loadKey(line, progress);
      });
  if (!sent) return sent;
  sts6::Reply r = sts6::Query("SM?KF%s~", {progress.slot});
  if (!r.ok() && r.res.Status != kActive) {
    return std::unexpected(base::Wrapf(*r.err, "error {} slot end: {}",
                                       r.res.Status, r.err->Text()));
  }
  return {};
}

}  // namespace load
