#include "sts6/cmd/slot.hpp"

#include "sts6/cmd/key_internal.hpp"
#include "sts6/cmd/slot_words.hpp"
#include "sts6/command.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

namespace cmd {

namespace {

// Fields 1 to 6 of a slot reply come before its key numbers.
constexpr std::size_t kSlotHead = 6;

// The state word is bare text, so no type letter is taken off.
SlotState stateOf(const std::string& word) {
  if (word == kSlotWords[active]) return active;
  if (word == kSlotWords[loading]) return loading;
  return pending;
}

}  // namespace

std::vector<std::string> slotNames(const std::vector<std::string>& body) {
  std::vector<std::string> names;
  for (const std::string& field : body) {
    // A module without slots answers an empty body, one empty field; it
    // names no slot.
    if (field.empty()) continue;
    names.push_back(sts6::RdStr(field));
  }
  return names;
}

base::Result<Slot> parseSlot(const std::string& slot,
                             const sts6::Response& res) {
  const std::vector<std::string>& body = res.Body;
  if (body.size() < kSlotHead) {
    return std::unexpected(base::Errorf(
        "failed to query KEK slot: reply to {} has {} fields, want at least {}",
        res.Send, body.size(), kSlotHead));
  }
  Slot s;
  s.ID = slot;
  s.State = stateOf(body[0]);
  s.Kmc = sts6::RdStr(body[1]);
  for (std::size_t i = kSlotHead; i < body.size(); ++i) {
    if (body[i].empty()) continue;  // No number at all, not even a letter.
    s.Keys.push_back(sts6::RdInt(body[i]));
  }
  return s;
}

base::Result<std::vector<std::string>> SlotKeys() {
  sts6::Reply r = sts6::Query(sts6::kSlotList.form);
  if (!r.ok()) {
    return std::unexpected(
        base::Wrapf(*r.err, "failed to query all KEK slots"));
  }
  return slotNames(r.res.Body);
}

base::Result<Slot> ReadSlot(const std::string& slot) {
  sts6::Reply r = sts6::Query(sts6::kSlotQuery.form, {sts6::PrStr(slot)});
  if (!r.ok()) {
    return std::unexpected(base::Wrapf(*r.err, "failed to query KEK slot"));
  }
  return parseSlot(slot, r.res);
}

}  // namespace cmd
