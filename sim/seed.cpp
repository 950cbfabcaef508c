#include "seed.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "api/key.hpp"
#include "base/file.hpp"
#include "base/quote.hpp"
#include "keyfile/keyfile.hpp"
#include "keyline.hpp"
#include "sts6/cmd/attribute.hpp"

namespace sim {

namespace {

// One section of the file: its key and what smsim's own codes say.
struct Section {
  int line = 0;  // The header's line number.
  api::Key key;
  std::string slot{kDefaultSlot};
  std::optional<std::string> kmc;
  int kmc_line = 0;
};

// What the seeding has seen so far, for its refusals and warnings.
struct Placed {
  std::map<std::string, int> kmc_from;  // Slot name: line that named its KMC.
  std::map<std::int32_t, int> defined;  // Key number: its header's line.
  std::string previous;                 // The slot of the section before.
  std::vector<std::string> warnings;
};

bool isOwnCode(std::string_view code) {
  return code == "SLOT" || code == "KMC" || code == "ACT" || code == "IUT" ||
         code == "CLM" || code == "ULM";
}

// Reads one of smsim's own codes into `s`.
std::optional<base::Error> readOwn(Section& s, const keyfile::Line& l) {
  if (l.code == "SLOT" || l.code == "KMC") {
    if (!ValidName(l.value)) {
      return base::Errorf(
          "line {}: {} value {} is not a name of 1 to {} letters, digits, "
          "\".\", \"_\" or \"-\"",
          l.number, l.code, base::Quote(l.value), kMaxName);
    }
    if (l.code == "SLOT") {
      s.slot = l.value;
    } else {
      s.kmc = l.value;
      s.kmc_line = l.number;
    }
    return std::nullopt;
  }
  // The values a key line of a key-load file takes, where ";" would end
  // the item.
  if (l.value.find(';') != std::string_view::npos) {
    return base::Errorf("line {}: {} value {} holds \";\"", l.number, l.code,
                        base::Quote(l.value));
  }
  if (auto e = SetStrict(s.key, *cmd::FindAttribute(l.code), l.value)) {
    return base::Wrapf(*e, "line {}", l.number);
  }
  return std::nullopt;
}

// Every section of `text` in file order, lines cut as inventory cuts them.
base::Result<std::vector<Section>> readSections(std::string_view text) {
  std::vector<Section> sections;
  keyfile::Cursor c{text};
  while (std::optional<keyfile::Line> l = keyfile::Next(c)) {
    if (l->header) {
      if (auto e = keyfile::CheckRoom(*l, sections.size())) {
        return std::unexpected(*e);
      }
      Section& s = sections.emplace_back();
      s.line = l->number;
      s.key.KeyID = l->key;
    } else if (!l->setting) {
      continue;
    } else if (!isOwnCode(l->code)) {
      if (!sections.empty()) {
        keyfile::SetField(sections.back().key, l->code, l->value);
      }
    } else if (sections.empty()) {
      return std::unexpected(base::Errorf(
          "line {}: {}= comes before the first section", l->number, l->code));
    } else if (auto e = readOwn(sections.back(), *l)) {
      return std::unexpected(*e);
    }
  }
  return sections;
}

// The slot the section's key goes into, made when it is new.
base::Result<std::size_t> slotOf(Module& m, Placed& p, const Section& s) {
  if (std::optional<std::size_t> i = FindSlot(m, s.slot)) {
    if (s.slot != p.previous) {
      p.warnings.push_back(fmt::format(
          "line {}: slot {} continues after other slots; its keys are listed "
          "together, not in file order",
          s.line, s.slot));
    }
    return *i;
  }
  if (auto r = AddSlot(m, s.slot, s.kmc.value_or(std::string(kDefaultKmc)))) {
    return std::unexpected(base::Errorf("line {}: {}", s.line, r->why));
  }
  return m.slots.size() - 1;
}

std::optional<base::Error> place(Module& m, Placed& p, const Section& s) {
  base::Result<std::size_t> i = slotOf(m, p, s);
  if (!i) return i.error();
  KeySlot& slot = m.slots[*i];
  if (s.kmc) {
    auto named = p.kmc_from.find(slot.name);
    if (named != p.kmc_from.end() && slot.kmc != *s.kmc) {
      return base::Errorf(
          "line {}: KMC {} for slot {}, which line {} gave KMC {}", s.kmc_line,
          *s.kmc, slot.name, named->second, slot.kmc);
    }
    slot.kmc = *s.kmc;
    p.kmc_from.emplace(slot.name, s.kmc_line);
  }
  if (auto first = p.defined.find(s.key.KeyID); first != p.defined.end()) {
    return base::Errorf("line {}: key {} is already defined at line {}", s.line,
                        s.key.KeyID, first->second);
  }
  if (auto r = PlaceKey(m, *i, s.key)) {
    return base::Errorf("line {}: {}", s.line, r->why);
  }
  p.defined.emplace(s.key.KeyID, s.line);
  p.previous = s.slot;
  return std::nullopt;
}

}  // namespace

base::Result<std::vector<std::string>> SeedKeys(Module& m,
                                                std::string_view text) {
  base::Result<std::vector<Section>> sections = readSections(text);
  if (!sections) return std::unexpected(sections.error());
  Placed p;
  for (const Section& s : *sections) {
    if (auto e = place(m, p, s)) return std::unexpected(*e);
  }
  for (KeySlot& s : m.slots)
    s.state = SlotState::Active;
  return p.warnings;
}

base::Result<std::vector<std::string>> LoadKeyFile(Module& m,
                                                   const std::string& path) {
  base::Result<std::string> text = base::ReadFile(path, kMaxKeyFile);
  base::Result<std::vector<std::string>> seeded =
      text ? SeedKeys(m, *text) : std::unexpected(text.error());
  if (!seeded) {
    return std::unexpected(base::Wrapf(seeded.error(), "key file {}", path));
  }
  return seeded;
}

}  // namespace sim
