#include "load/load.hpp"

#include <sys/prctl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/interrupt.hpp"
#include "base/lines.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "env/env.hpp"
#include "sts6/command.hpp"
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

// How far the run got, for a failure after the reservation.
struct Progress {
  std::string slot;  // The reservation's first field, never decoded.
  std::size_t keys = 0;
};

std::string progressText(const Progress& p) {
  return fmt::format("{} key{} loaded into slot {}, slot not finished", p.keys,
                     p.keys == 1 ? "" : "s", sts6::Escaped(p.slot));
}

std::string notFinished(const Progress& p) {
  return "; " + progressText(p);
}

// A cause's text with more text behind it: the reply's own line end, which
// the cause keeps at its end, would then let that text overwrite the line.
std::string midLine(std::string text) {
  std::string end;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
    end.insert(0, text.back() == '\r' ? "\\x0d" : "\\x0a");
    text.pop_back();
  }
  return text + end;
}

// A run stopped at once by a second interrupt ends with this too.
void showProgress(const Progress& p) {
  base::SetProgress(progressText(p));
}

base::Result<void> reserve(const KeyLine& line, Progress& p) {
  sts6::Reply r = sts6::Query(sts6::kReserve.form, {line.field});
  if (!r.ok()) {
    if (r.res.Status == kActive) {
      return std::unexpected(base::Errorf("slot is already active"));
    }
    return std::unexpected(
        base::Wrapf(*r.err, "error {} no slot available", r.res.Status));
  }
  // A successful reply holds at least one field.
  const std::string field = r.res.Body.empty() ? "" : r.res.Body.front();
  // Without a name no later command can reach the slot, and a key sent
  // with another field would go wherever the module takes it to.
  if (field.size() < 2 || field[0] != 'P') {
    base::SetProgress("0 keys loaded into a slot the module did not name");
    return std::unexpected(base::Errorf(
        "error the reservation's reply holds no slot name: slot field {} is "
        "not \"P\" and a name; 0 keys loaded into a slot the module did not "
        "name, slot not finished",
        base::Quote(field)));
  }
  p.slot = field;
  showProgress(p);
  pause();
  return {};
}

base::Result<void> loadKey(const KeyLine& line, Progress& p) {
  if (env::Config.STSDebug) {
    sts6::Reply q = sts6::Query(sts6::kSlotQuery.form, {p.slot});
    if (!q.ok()) {
      return std::unexpected(base::Rewordf(
          *q.err, "error {} Query KEK Slot: {}{}", midLine(q.err->Text()),
          sts6::ResponseText(q.res), notFinished(p)));
    }
    base::Logf("status of key slot {}: {}\n", sts6::Escaped(p.slot),
               sts6::ResponseText(q.res));
    pause();
  }
  sts6::Reply r = sts6::Query(sts6::kLoad.form, {p.slot, line.field});
  if (!r.ok()) {
    return std::unexpected(
        base::Rewordf(*r.err, "error {} key {}: {}{}", r.res.Status, line.field,
                      midLine(r.err->Text()), notFinished(p)));
  }
  ++p.keys;
  showProgress(p);
  pause();
  return {};
}

// The command's other text beside the field: its fixed bytes, and the
// slot name `slot`.
std::size_t rest(bool request, std::string_view slot = {}) {
  return request ? sts6::kReserve.fixed : sts6::kLoad.fixed + slot.size();
}

// PrStrWhole of line `number`, refused in the words of the file's checks.
base::Result<std::string> field(std::string_view file, std::size_t number,
                                std::string_view line, bool network,
                                std::size_t other) {
  base::Result<std::string> f = sts6::PrStrWhole(line, network, other);
  if (!f) {
    return std::unexpected(base::Wrapf(f.error(), "error {} on line {} of {}",
                                       number == 1 ? "slot request" : "key",
                                       number, file));
  }
  return f;
}

base::Result<void> finish(const Progress& p) {
  sts6::Reply r = sts6::Query(sts6::kFinish.form, {p.slot});
  if (!r.ok() && r.res.Status != kActive) {
    // Held back before it went out, the finish leaves the slot as it was.
    const std::string rest =
        r.err->kind == base::ErrorKind::Stopped ? notFinished(p) : "";
    return std::unexpected(base::Rewordf(*r.err, "error {} slot end: {}{}",
                                         r.res.Status, r.err->Text(), rest));
  }
  return sts6::LastInStep();
}

}  // namespace

LineKind lineKind(std::string_view line, bool first) {
  if (first) return LineKind::Request;
  // A line with nothing the field keeps (empty, a tab, a lone carriage
  // return or end-of-file mark) is no key: sent, it would be an empty key
  // the module refuses, with the slot half loaded.
  if (line.starts_with('#') || sts6::KeptSize(line) == 0) {
    return LineKind::Skip;
  }
  return LineKind::Key;
}

base::Result<KeyFile> parseKeyFile(std::string_view file, std::string_view text,
                                   bool network) {
  if (text.empty()) {
    return std::unexpected(base::Errorf(
        "error reading file {}: empty file, no slot request", file));
  }
  KeyFile out;
  base::LineReader lines(text);
  std::size_t number = 0;
  while (std::optional<std::string> line = lines.Next()) {
    const LineKind kind = lineKind(*line, ++number == 1);
    if (kind == LineKind::Skip) continue;
    const bool request = kind == LineKind::Request;
    base::Result<std::string> f =
        field(file, number, *line, network, rest(request));
    if (!f) return std::unexpected(std::move(f.error()));
    KeyLine k{number, *std::move(f)};
    if (request) {
      out.request = std::move(k);
    } else {
      out.keys.push_back(std::move(k));
    }
  }
  if (const std::optional<base::Error>& err = lines.Err()) {
    return std::unexpected(base::Wrapf(*err, "error reading file {}", file));
  }
  return out;
}

base::Result<KeyFile> readKeyFile(const std::string& file, bool network) {
  base::Result<std::string> text = base::ReadInput(file);
  if (!text) return std::unexpected(std::move(text.error()));
  return parseKeyFile(file, *text, network);
}

base::Result<void> fitSlot(std::string_view file, const KeyFile& keys,
                           std::string_view slot, bool network) {
  if (!network) return {};
  for (const KeyLine& k : keys.keys) {
    // The field's characters are all kept ones: counted again, with the
    // slot name in the command this time.
    std::string_view value = std::string_view(k.field).substr(1);
    base::Result<std::string> f =
        field(file, k.number, value, network, rest(false, slot));
    if (!f) return std::unexpected(std::move(f.error()));
  }
  return {};
}

base::Result<void> loadKeys(const std::string& file) {
  const bool network = sts6::Framed();
  base::Result<KeyFile> keys = readKeyFile(file, network);
  if (!keys) return std::unexpected(std::move(keys.error()));
  // A sleep may overrun by the timer slack, 50 us by default and more in
  // practice; each pause would carry it. The module needs 30 ms, no more.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  Progress progress;
  if (base::Result<void> r = reserve(keys->request, progress); !r) return r;
  base::Result<void> fits = fitSlot(file, *keys, progress.slot, network);
  if (!fits) {
    return std::unexpected(base::Rewordf(
        fits.error(), "{}{}", fits.error().Text(), notFinished(progress)));
  }
  for (const KeyLine& key : keys->keys) {
    if (base::Result<void> r = loadKey(key, progress); !r) return r;
  }
  return finish(progress);
}

}  // namespace load
