/*
 * Fills a module with slots and keys from the text of a key file. The text is read twice:
 * cmd::parseSimulatorKeys gives the keys and readExtras gives one Extra per section, and SeedKeys
 * pairs the two by position, so both must see the same sections in the same order. Each pair then
 * finds or adds its slot, settles the slot's KMC and places the key. LoadKeyFile reads the file
 * into memory, runs SeedKeys on it and puts the path in front of errors.
 */
#include "keyfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "api/key.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "sts6/cmd/key_internal.hpp"

namespace sim {

namespace {

// 16 MiB, that is 16777216 bytes; a file of exactly this size is still taken.
inline constexpr std::size_t kMaxKeyFile = std::size_t{16} << 20;

// What smsim's own codes say about one section.
struct Extra {
  int line = 0;  // The header's line number.
  std::string slot;
  // Empty when the section has no KMC line, which differs from naming the default: such a section
  // leaves the KMC of an existing slot alone.
  std::optional<std::string> kmc;
  int kmc_line = 0;
  api::Key attrs;  // Activedate, EndDate, CurrencyLimit and UnitLimit.
};

base::Error at(int line, const base::Error& e) {
  return base::Wrapf(e, "line {}: {}", line, e.Text());
}

// Reads one of smsim's own codes into `x`; other codes are not its business.
std::optional<base::Error> readExtra(Extra& x, std::string_view code,
                                     std::string_view value, int line) {
  if (code == "SLOT" || code == "KMC") {
    if (!ValidName(value)) {
      return base::Errorf(
          "line {}: {} value {} is not a name of 1 to {} letters, digits, "
          "\".\", \"_\" or \"-\"",
          line, code, base::Quote(value), kMaxName);
    }
    if (code == "SLOT") {
      x.slot = value;
    } else {
      x.kmc = value;
      x.kmc_line = line;
    }
  } else if (code == "ACT" || code == "IUT" || code == "CLM" || code == "ULM") {
    // The same values a key line of a key-load file takes.
    if (value.find(';') != std::string_view::npos) {
      return base::Errorf("line {}: {} value {} holds \";\"", line, code,
                          base::Quote(value));
    }
    // The value is spliced into a small key line, so ULM=5 is read as "KID0;ULM5". KID0 is there
    // because ParseKeyLine refuses a line without a key number. A ";" in the value would begin a
    // second item, hence the check above.
    base::Result<api::Key> k =
        ParseKeyLine(fmt::format("KID0;{}{}", code, value));
    if (!k) return at(line, k.error());
    // The parsed key holds defaults in its other fields, so just the field of this code is copied;
    // copying the whole key would wipe what earlier lines of the section set.
    if (code == "ACT") x.attrs.Activedate = k->Activedate;
    if (code == "IUT") x.attrs.EndDate = k->EndDate;
    if (code == "CLM") x.attrs.CurrencyLimit = k->CurrencyLimit;
    if (code == "ULM") x.attrs.UnitLimit = k->UnitLimit;
  }
  return std::nullopt;
}

// One Extra per section, in file order; lines are cut as inventory's
// reader cuts them.
base::Result<std::vector<Extra>> readExtras(std::string_view text) {
  std::vector<Extra> extras;
  int line = 0;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    // The line feed is counted in, so each pass takes at least one character: the loop ends, and
    // l[0] exists even for a blank line.
    std::size_t len = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view l = text.substr(0, len);
    text.remove_prefix(len);
    ++line;
    if (l[0] == '[') {
      // A section without a SLOT line stays in the default slot.
      extras.push_back(Extra{line, std::string(kDefaultSlot), {}, 0, {}});
      continue;
    }
    std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view code = l.substr(0, eq);
    std::string_view value = l.substr(eq + 1);
    // The value ends at a second "=", so "KMC=A=B" gives "A". Trimming also takes off the line
    // end. The code is not trimmed: "KMC =A" is not one of the codes below and is skipped.
    value = base::TrimSpace(value.substr(0, value.find('=')));
    bool own = code == "SLOT" || code == "KMC" || code == "ACT" ||
               code == "IUT" || code == "CLM" || code == "ULM";
    if (!own) continue;
    // Without a section there is no Extra to write to, and extras.back() on an empty vector is
    // undefined.
    if (extras.empty()) {
      return std::unexpected(base::Errorf(
          "line {}: {}= comes before the first section", line, code));
    }
    if (auto e = readExtra(extras.back(), code, value, line)) {
      return std::unexpected(*e);
    }
  }
  return extras;
}

}  // namespace

// Sections are applied one at a time, so after an error the module keeps the slots and keys that
// earlier sections put in.
base::Result<std::vector<std::string>> SeedKeys(Module& m,
                                                std::string_view text) {
  std::vector<api::Key> keys = cmd::parseSimulatorKeys(text);
  base::Result<std::vector<Extra>> extras = readExtras(text);
  if (!extras) return std::unexpected(extras.error());
  if (extras->size() != keys.size()) {  // Both count the "[" lines.
    return std::unexpected(
        base::Errorf("{} sections, but the key reader found {} keys",
                     extras->size(), keys.size()));
  }
  std::vector<std::string> warnings;
  std::map<std::string, int> kmc_from;  // Slot name: line that named its KMC.
  std::map<std::int32_t, int> defined;  // Key number: its header's line.
  std::string previous;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Extra& x = (*extras)[i];
    api::Key key = keys[i];
    // These four fields come from readExtras and replace whatever the key reader left in them; a
    // code the section lacks gives the default.
    key.Activedate = x.attrs.Activedate;
    key.EndDate = x.attrs.EndDate;
    key.CurrencyLimit = x.attrs.CurrencyLimit;
    key.UnitLimit = x.attrs.UnitLimit;

    std::optional<std::size_t> slot = FindSlot(m, x.slot);
    if (!slot) {
      if (auto r =
              AddSlot(m, x.slot, x.kmc.value_or(std::string(kDefaultKmc)))) {
        return std::unexpected(base::Errorf("line {}: {}", x.line, r->why));
      }
      // The slot just added is the last one.
      slot = m.slots.size() - 1;
    } else if (x.slot != previous) {
      // Sections in slots A, B, A warn at the third; A, A, B do not.
      warnings.push_back(fmt::format(
          "line {}: slot {} continues after other slots; its keys are listed "
          "together, not in file order",
          x.line, x.slot));
    }
    KeySlot& s = m.slots[*slot];
    // The first section to name a KMC sets it for the slot, even when an earlier section created
    // the slot with the default. Later sections may repeat that name but not change it: none, X, X
    // passes, while none, X, Y is refused at Y.
    if (x.kmc) {
      auto named = kmc_from.find(s.name);
      if (named != kmc_from.end() && s.kmc != *x.kmc) {
        return std::unexpected(base::Errorf(
            "line {}: KMC {} for slot {}, which line {} gave KMC {}",
            x.kmc_line, *x.kmc, s.name, named->second, s.kmc));
      }
      s.kmc = *x.kmc;
      // emplace keeps an existing entry, so the line quoted in a conflict is the first that named
      // the KMC.
      kmc_from.emplace(s.name, x.kmc_line);
    }
    // Looked up ahead of PlaceKey so that the error can give the line of the first definition.
    if (auto first = defined.find(key.KeyID); first != defined.end()) {
      return std::unexpected(
          base::Errorf("line {}: key {} is already defined at line {}", x.line,
                       key.KeyID, first->second));
    }
    if (auto r = PlaceKey(m, *slot, key)) {
      return std::unexpected(base::Errorf("line {}: {}", x.line, r->why));
    }
    defined.emplace(key.KeyID, x.line);
    previous = x.slot;
  }
  // Done after the loop, so a file with an error does not get as far as making its slots active.
  for (KeySlot& s : m.slots)
    s.state = SlotState::Active;
  return warnings;
}

base::Result<std::vector<std::string>> LoadKeyFile(Module& m,
                                                   const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    base::Error e = base::SysError("open " + path, errno);
    return std::unexpected(base::Wrapf(e, "key file {}: {}", path, e.Text()));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before it gave any data; it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before close, which may change errno.
      base::Error e = base::SysError("read " + path, errno);
      ::close(fd);
      return std::unexpected(base::Wrapf(e, "key file {}: {}", path, e.Text()));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after each block, so memory use stays within the limit plus one buffer, even for a
    // source that never ends.
    if (text.size() > kMaxKeyFile) {
      ::close(fd);
      return std::unexpected(
          base::Errorf("key file {}: larger than {} bytes", path, kMaxKeyFile));
    }
  }
  ::close(fd);
  base::Result<std::vector<std::string>> seeded = SeedKeys(m, text);
  if (!seeded) {
    return std::unexpected(base::Wrapf(seeded.error(), "key file {}: {}", path,
                                       seeded.error().Text()));
  }
  return seeded;
}

}  // namespace sim
