#include "load/load.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "base/lines.hpp"
#include "base/log.hpp"
#include "env/env.hpp"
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

}  // namespace

LineKind lineKind(std::string_view line, bool first) {
  if (first) return LineKind::Request;
  // An empty line is no key: sent, it would be an empty key command.
  if (line.empty() || line.front() == '#') return LineKind::Skip;
  return LineKind::Key;
}

base::Result<void> loadKeys(const std::string& file) {
  base::Result<base::File> in = base::OpenInput(file);
  if (!in) return std::unexpected(std::move(in.error()));
  base::LineReader lines(in->get());
  std::string slot;  // The reservation's first field, never decoded.
  bool first = true;
  while (std::optional<std::string> line = lines.Next()) {
    LineKind kind = lineKind(*line, first);
    first = false;
    if (kind == LineKind::Skip) continue;
    if (kind == LineKind::Request) {
      sts6::Reply r = sts6::Query("SM?KR%s~", {sts6::PrStr(*line)});
      if (!r.ok()) {
        if (r.res.Status == kActive) {
          return std::unexpected(base::Errorf("slot is already active"));
        }
        return std::unexpected(base::Wrapf(*r.err,
                                           "error {} no slot available: {}",
                                           r.res.Status, r.err->Text()));
      }
      // A successful reply holds at least one field.
      if (!r.res.Body.empty()) slot = r.res.Body.front();
      pause();
      continue;
    }
    if (env::Config.STSDebug) {
      sts6::Reply q = sts6::Query("SM?KQ%s~", {slot});
      if (!q.ok()) {
        return std::unexpected(
            base::Wrapf(*q.err, "error {} Query KEK Slot: {}", q.err->Text(),
                        sts6::ResponseText(q.res)));
      }
      base::Logf("status of key slot {}: {}\n", slot,
                 sts6::ResponseText(q.res));
      pause();
    }
    std::string key = sts6::PrStr(*line);
    sts6::Reply r = sts6::Query("SM?KL%s~%s~", {slot, key});
    if (!r.ok()) {
      return std::unexpected(base::Wrapf(*r.err, "error {} key {}: {}",
                                         r.res.Status, key, r.err->Text()));
    }
    pause();
  }
  if (const std::optional<base::Error>& err = lines.Err()) {
    return std::unexpected(
        base::Wrapf(*err, "error reading file {}: {}", file, err->Text()));
  }
  sts6::Reply r = sts6::Query("SM?KF%s~", {slot});
  if (!r.ok() && r.res.Status != kActive) {
    return std::unexpected(base::Wrapf(*r.err, "error {} slot end: {}",
                                       r.res.Status, r.err->Text()));
  }
  return {};
}

}  // namespace load
