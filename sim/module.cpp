/*
 * Runs one command at a time against the in-memory module and builds its reply. Handle checks the
 * header, lets a forced status win, then finds the two-letter code in kCommands and calls the
 * function listed there with the text behind the code. That function splits its fields, works on
 * the slots, keys or ledger, and returns an Outcome built by ok or Refuse. Each changing command
 * makes its checks before its first change, so a refused one leaves the module as it was. Slots
 * and the key map refer to each other by key number and have to be changed together.
 */
#include "module.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "crc16/crc16.hpp"
#include "keyline.hpp"
#include "sts6/cmd/slot_words.hpp"
#include "sts6/command.hpp"

namespace sim {

namespace {

bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// The argument fields of `args`: exactly `n` of them, each closed by "~"
// and each at least its type letter long.
std::optional<std::vector<std::string_view>> fieldsOf(std::string_view args,
                                                      std::size_t n) {
  // A missing last "~" is an error, so a text cut short is not taken for a complete one.
  if (args.empty() || args.back() != '~') return std::nullopt;
  // With the closing "~" gone, "Pa~Pb~" splits into "Pa" and "Pb" without an empty third piece.
  // The pieces are views into the command text and must not outlive it.
  args.remove_suffix(1);
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t t = args.find('~');
    out.push_back(args.substr(0, t));
    if (t == std::string_view::npos) break;
    args.remove_prefix(t + 1);
  }
  if (out.size() != n) return std::nullopt;
  for (std::string_view f : out) {
    // This lets callers read a field's first character without a test of their own; "~" alone is
    // refused here.
    if (f.empty()) return std::nullopt;
  }
  return out;
}

// Sixteen checksums of the key, each with its round number in front as two hex digits ("00" to
// "0F") so that the rounds differ. At four hex digits a round the result is 64 characters long.
std::string fingerprint(std::string_view public_key) {
  std::string fpr;
  for (int i = 0; i < 16; ++i) {
    fpr += fmt::format(
        "{:04X}", crc16::ChecksumSTS(fmt::format("{:02X}{}", i, public_key)));
  }
  return fpr;
}

// A printable-string field, "P" and the value.
std::string pField(std::string_view value) {
  std::string f = "P";
  f += value;
  return f;
}

Outcome ok(std::string_view command, const std::vector<std::string>& fields) {
  return Outcome{Reply(ReplyID(command), kOK, fields), kOK, ""};
}

// The name in a slot field "P<name>", or nullopt for another letter.
std::optional<std::string_view> slotName(std::string_view field) {
  // Relies on fieldsOf having refused empty fields. "P" alone gives an empty name, which is looked
  // up like another and ends as an unknown slot, not as bad arguments.
  if (field[0] != 'P') return std::nullopt;
  return field.substr(1);
}

Outcome badArgs(std::string_view command, std::string_view want) {
  return Refuse(command, kBadArguments,
                fmt::format("{} takes {}", command.substr(0, 5), want));
}

// The place of the slot `name`, or the refusal of `command` for lack of it.
std::expected<std::size_t, Outcome> slotIndex(const Module& m,
                                              std::string_view command,
                                              std::string_view name) {
  if (std::optional<std::size_t> i = FindSlot(m, name)) return *i;
  return std::unexpected(Refuse(command, kUnknownSlot,
                                fmt::format("no slot {}", base::Quote(name))));
}

// The slot that `args`, one slot field, names; or the refusal of `command`.
std::expected<std::size_t, Outcome> slotArgument(const Module& m,
                                                 std::string_view command,
                                                 std::string_view args) {
  auto f = fieldsOf(args, 1);
  // Malformed fields end in status 12, a well-formed name without a slot in status 20 from
  // slotIndex.
  std::optional<std::string_view> name = f ? slotName((*f)[0]) : std::nullopt;
  if (!name) {
    return std::unexpected(badArgs(command, "one slot field P<name>~"));
  }
  return slotIndex(m, command, *name);
}

Outcome listSlots(Module& m, std::string_view cmd, std::string_view args) {
  if (!args.empty()) return badArgs(cmd, "no fields");
  std::vector<std::string> fields;
  // A module without slots still answers with status 0, just without fields.
  for (const KeySlot& s : m.slots)
    fields.push_back(pField(s.name));
  return ok(cmd, fields);
}

Outcome querySlot(Module& m, std::string_view cmd, std::string_view args) {
  std::expected<std::size_t, Outcome> i = slotArgument(m, cmd, args);
  if (!i) return i.error();
  const KeySlot& s = m.slots[*i];
  // The order is fixed: state word, KMC name, keys held, keys possible, place counted from 1, slot
  // name, then the key numbers in load order. For the third slot with two keys the counts read N2,
  // N256, N3.
  std::vector<std::string> fields = {
      std::string(StateWord(s.state)),   pField(s.kmc),
      fmt::format("N{}", s.keys.size()), fmt::format("N{}", kMaxSlotKeys),
      fmt::format("N{}", *i + 1),        pField(s.name)};
  for (std::int32_t k : s.keys)
    fields.push_back(fmt::format("N{}", k));
  return ok(cmd, fields);
}

Outcome queryKey(Module& m, std::string_view cmd, std::string_view args) {
  auto f = fieldsOf(args, 1);
  std::optional<std::int32_t> number;
  if (f && (*f)[0][0] == 'N') number = StrictInt((*f)[0].substr(1));
  if (!number) return badArgs(cmd, "one number field N<key>~");
  auto k = m.keys.find(*number);
  if (k == m.keys.end()) {
    return Refuse(cmd, kUnknownKey, fmt::format("no key {}", *number));
  }
  std::string kmc;
  // A key does not record its slot, so the slots are searched for its number. As a number sits in
  // one slot at most, only one can match.
  for (const KeySlot& s : m.slots) {
    for (std::int32_t n : s.keys) {
      if (n == *number) kmc = s.kmc;
    }
  }
  return ok(cmd, {pField(AttributeList(k->second, kmc))});
}

// Answers from the key text alone; the module is neither read nor changed.
Outcome createRequest(Module&, std::string_view cmd, std::string_view args) {
  auto f = fieldsOf(args, 1);
  if (!f || (*f)[0][0] != 'P') return badArgs(cmd, "one string field P<key>~");
  std::string_view key = (*f)[0].substr(1);
  // "P~" is well formed but holds no key, which has a status of its own, 30 instead of 12.
  if (key.empty()) return Refuse(cmd, kEmptyPublicKey, "empty public key");
  // The first field is the opening 16 digits of the same fingerprint that ends the request text in
  // the second.
  return ok(cmd,
            {pField(fingerprint(key).substr(0, 16)), pField(LoadRequest(key))});
}

Outcome reserveSlot(Module& m, std::string_view cmd, std::string_view args) {
  auto f = fieldsOf(args, 1);
  if (!f || (*f)[0][0] != 'P') {
    return badArgs(cmd, "one string field P<slot request>~");
  }
  base::Result<SlotRequest> req = ParseSlotRequest((*f)[0].substr(1));
  if (!req) {
    return Refuse(cmd, kBadKeyLoad, "slot request: " + req.error().Text());
  }
  // An existing slot that is not active is reused and keeps its place in the list; only an unknown
  // name needs a free place.
  if (std::optional<std::size_t> i = FindSlot(m, req->name)) {
    KeySlot& s = m.slots[*i];
    if (s.state == SlotState::Active) {
      return Refuse(cmd, kSlotActive,
                    fmt::format("slot {} is already active", s.name));
    }
    // An unfinished load starts over: its keys go.
    for (std::int32_t k : s.keys)
      m.keys.erase(k);
    // The map entries were erased first because this list is what names them. Entries left in the
    // map would make PlaceKey refuse the same numbers as in use when the load is repeated.
    s.keys.clear();
    s.kmc = req->kmc;
    s.state = SlotState::Pending;
  } else if (std::optional<Refusal> r = AddSlot(m, req->name, req->kmc)) {
    return Refuse(cmd, r->status, r->why);
  }
  return ok(cmd, {pField(req->name)});
}

Outcome loadKey(Module& m, std::string_view cmd, std::string_view args) {
  auto f = fieldsOf(args, 2);
  std::optional<std::string_view> name = f ? slotName((*f)[0]) : std::nullopt;
  if (!name || (*f)[1][0] != 'P') {
    return badArgs(cmd, "a slot field and a key field, P<slot>~P<key line>~");
  }
  std::expected<std::size_t, Outcome> i = slotIndex(m, cmd, *name);
  if (!i) return i.error();
  // Tested before the key line is parsed, so an active slot answers with status 26 even if the
  // line is bad.
  if (m.slots[*i].state == SlotState::Active) {
    return Refuse(cmd, kSlotActive,
                  fmt::format("slot {} is already active", *name));
  }
  base::Result<api::Key> key = ParseKeyLine((*f)[1].substr(1));
  if (!key) return Refuse(cmd, kBadKeyLoad, "key line: " + key.error().Text());
  if (std::optional<Refusal> r = PlaceKey(m, *i, *key)) {
    return Refuse(cmd, r->status, r->why);
  }
  // Reached only once a key is placed: a slot whose first key is refused stays pending.
  m.slots[*i].state = SlotState::Loading;
  return ok(cmd, {fmt::format("N{}", key->KeyID)});
}

Outcome finishSlot(Module& m, std::string_view cmd, std::string_view args) {
  std::expected<std::size_t, Outcome> i = slotArgument(m, cmd, args);
  if (!i) return i.error();
  KeySlot& s = m.slots[*i];
  // Pending and loading slots are both accepted, so a slot may become active without holding a
  // key.
  if (s.state == SlotState::Active) {
    return Refuse(cmd, kSlotActive,
                  fmt::format("slot {} is already active", s.name));
  }
  s.state = SlotState::Active;
  return ok(cmd, {pField(s.name)});
}

Outcome takeCredit(Module& m, std::string_view cmd, std::string_view args) {
  // The credit text runs from behind the "H" to the last "~"; it is not a
  // printable-string field and may hold "~" itself.
  if (args.size() < 2 || args.front() != 'H' || args.back() != '~') {
    return badArgs(cmd, "H, the credit text and ~");
  }
  // The size test above keeps size() - 2 from wrapping around. "Ha~b~" gives "a~b", and "H~" gives
  // an empty text, refused next.
  std::string_view credit = args.substr(1, args.size() - 2);
  if (credit.empty()) return Refuse(cmd, kEmptyCredit, "empty credit text");
  // Both bounds apply, on the number of texts and on their total size; a text that fills the byte
  // limit exactly still fits.
  if (m.ledger.size() >= kMaxLedger ||
      m.ledger_bytes + credit.size() > kMaxLedgerBytes) {
    return Refuse(cmd, kNoRoom, "the credit ledger is full");
  }
  m.ledger.emplace_back(credit);
  // A running total that spares adding up the ledger for each credit; it has to grow with every
  // text appended.
  m.ledger_bytes += credit.size();
  // The new text's place in the ledger, counted from 1.
  return ok(cmd, {fmt::format("N{}", m.ledger.size())});
}

// What runs each command the tools send, and whether it changes the
// module when it succeeds.
struct Command {
  // The two-letter code is taken from the tools' own definition of the command, so it is not
  // spelled a second time here.
  const sts6::Command* wire;
  Outcome (*run)(Module& m, std::string_view cmd, std::string_view args);
  bool changes;
};

// Read by Handle to run a command and by Changes to classify it; a command missing here is
// answered as unknown.
constexpr Command kCommands[] = {
    {&sts6::kSlotList, listSlots, false},
    {&sts6::kSlotQuery, querySlot, false},
    {&sts6::kKeyQuery, queryKey, false},
    {&sts6::kRequest, createRequest, false},
    {&sts6::kReserve, reserveSlot, true},
    {&sts6::kLoad, loadKey, true},
    {&sts6::kFinish, finishSlot, true},
    {&sts6::kCredit, takeCredit, true},
};

}  // namespace

std::string ReplyID(std::string_view command) {
  // The length test comes first and guards the indexes. What follows the two capitals is not
  // looked at.
  if (command.size() >= 5 && command.substr(0, 3) == "SM?" &&
      isUpper(command[3]) && isUpper(command[4])) {
    return "SM!" + std::string(command.substr(3, 2));
  }
  return "SM!??";
}

Outcome Refuse(std::string_view command, int status, std::string note) {
  return Outcome{Reply(ReplyID(command), status), status, std::move(note)};
}

Outcome Handle(Module& m, std::string_view command) {
  // Past this test the command has at least five characters, which the substr calls below need:
  // substr throws when it starts beyond the end.
  if (ReplyID(command) == "SM!??") {
    return Refuse(command, kUnknownCommand,
                  "not a command: it must start with SM? and two capitals");
  }
  std::string code(command.substr(3, 2));
  // Looked up before the table, so a status can be forced for a code that no command has.
  if (auto forced = m.fail.find(code); forced != m.fail.end()) {
    return Refuse(command, forced->second, "status forced by --fail");
  }
  // Empty for a bare "SM?GL". For SM?CIH the code is "CI" and the "H" stays in front of the
  // arguments, where takeCredit expects it.
  std::string_view args = command.substr(5);
  for (const Command& c : kCommands) {
    if (c.wire->Code() == code) return c.run(m, command, args);
  }
  return Refuse(command, kUnknownCommand,
                fmt::format("unknown command code SM?{}", code));
}

std::string_view StateWord(SlotState s) {
  // The enumerator's value is the index, so SlotState and the word table must keep the same order.
  return cmd::kSlotWords[static_cast<std::size_t>(s)];
}

std::optional<SlotState> StateOf(std::string_view word) {
  for (SlotState s :
       {SlotState::Pending, SlotState::Loading, SlotState::Active}) {
    if (word == StateWord(s)) return s;
  }
  return std::nullopt;
}

// Judges by the code alone. It does not know whether the command succeeded or had its status
// forced, so the caller has to look at the outcome too.
bool Changes(std::string_view command) {
  if (command.size() < 5 || !command.starts_with("SM?")) return false;
  std::string_view code = command.substr(3, 2);
  for (const Command& c : kCommands) {
    if (c.wire->Code() == code) return c.changes;
  }
  return false;
}

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  for (char c : name) {
    // Plain ASCII ranges, independent of the locale. They leave out "~", which closes fields in a
    // command.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              base::IsDigit(c) || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<Refusal> AddSlot(Module& m, std::string_view name,
                               std::string_view kmc) {
  // Comes before the room check, so a name already in use gets status 24 even when the table is
  // full.
  if (FindSlot(m, name)) {
    return Refusal{kBadKeyLoad, fmt::format("slot {} exists", name)};
  }
  if (m.slots.size() >= kMaxSlots) {
    return Refusal{kNoRoom, fmt::format("no room for slot {}: all {} slots "
                                        "are taken",
                                        name, kMaxSlots)};
  }
  // Growing the vector can move the slots: a reference to one does not survive this call, an index
  // does.
  m.slots.push_back(
      KeySlot{std::string(name), SlotState::Pending, std::string(kmc), {}});
  return std::nullopt;
}

std::optional<Refusal> PlaceKey(Module& m, std::size_t slot,
                                const api::Key& key) {
  // `slot` is not checked against the table; it must come from FindSlot or be otherwise known to
  // exist.
  KeySlot& s = m.slots[slot];
  // Key numbers are unique across the whole module, so a number held by another slot is refused as
  // well.
  if (m.keys.contains(key.KeyID)) {
    return Refusal{kKeyInUse, fmt::format("key {} is in use", key.KeyID)};
  }
  if (s.keys.size() >= kMaxSlotKeys) {
    return Refusal{kNoRoom, fmt::format("slot {} is full ({} keys)", s.name,
                                        kMaxSlotKeys)};
  }
  // Both places are needed: the slot keeps the load order, the map holds the key itself for
  // queries by number.
  s.keys.push_back(key.KeyID);
  m.keys.emplace(key.KeyID, key);
  return std::nullopt;
}

std::optional<std::size_t> FindSlot(const Module& m, std::string_view name) {
  // Compares exactly, capitals included. AddSlot lets no name in twice, so the first match is the
  // only one.
  for (std::size_t i = 0; i < m.slots.size(); ++i) {
    if (m.slots[i].name == name) return i;
  }
  return std::nullopt;
}

std::string LoadRequest(std::string_view public_key) {
  // A ten-byte key gives "SMSIM-VKLOAD-REQUEST;LEN10;FPR" and 64 hex digits, 94 characters in all.
  return fmt::format("SMSIM-VKLOAD-REQUEST;LEN{};FPR{}", public_key.size(),
                     fingerprint(public_key));
}

}  // namespace sim
