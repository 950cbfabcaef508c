#pragma once
// smsim's module: key slots, vending keys and a credit ledger in memory,
// one command at a time (doc/smsim.md). A test stand-in and nothing more:
// no cryptography, a key-load request only a checksum of the public key.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "sts6/reply.hpp"

namespace sim {

// Reply statuses, two digits on the wire, as doc/smsim.md tells them.
inline constexpr int kOK = 0;
inline constexpr int kBadChecksum = 10;
inline constexpr int kUnknownCommand = 11;
inline constexpr int kBadArguments = 12;
inline constexpr int kBadFrame = 13;
inline constexpr int kLineTooLong = 14;
inline constexpr int kUnknownSlot = 20;
inline constexpr int kUnknownKey = 21;
inline constexpr int kNoRoom = 22;
inline constexpr int kBadKeyLoad = 24;
inline constexpr int kKeyInUse = 25;
inline constexpr int kSlotActive = 26;  // The one the tools act on.
inline constexpr int kEmptyPublicKey = 30;
inline constexpr int kEmptyCredit = 31;
inline constexpr int kNotKept = 40;

// Bounds that keep a client from growing the module without end.
inline constexpr std::size_t kMaxSlots = 64;
inline constexpr std::size_t kMaxSlotKeys = 256;
inline constexpr std::size_t kMaxName = 32;  // slot and KMC names
inline constexpr std::size_t kMaxLedger = 1024;
// Small, since with --state every change rewrites the whole ledger.
inline constexpr std::size_t kMaxLedgerBytes = std::size_t{1} << 20;

// The KMC name of a slot that was given none.
inline constexpr std::string_view kDefaultKmc = "SMSIM";

// In the order of the slot words (cmd::kSlotWords).
enum class SlotState { Pending, Loading, Active };

// The word that names `s` in a slot reply and a state file: "ACTIVE".
std::string_view StateWord(SlotState s);

// The state `word` names, or nullopt for another text.
std::optional<SlotState> StateOf(std::string_view word);

struct KeySlot {
  std::string name;
  SlotState state = SlotState::Pending;
  std::string kmc;
  std::vector<std::int32_t> keys;  // Key numbers in load order.
};

struct Module {
  std::vector<KeySlot> slots;             // In the order SM?GL lists them.
  std::map<std::int32_t, api::Key> keys;  // Every key sits in one slot.
  std::vector<std::string> ledger;        // Credit texts, oldest first.
  std::size_t ledger_bytes = 0;
  // Statuses forced by --fail, by command letters ("CI" for SM?CIH): the
  // command is answered with its status and no fields, unexecuted.
  std::map<std::string, int> fail;
};

// What Handle did with one command.
struct Outcome {
  std::string reply;  // The whole reply text, carriage return included.
  int status = kOK;
  std::string note;  // Why the status is not 0, for the log.
};

// Executes one command text, its checksum checked and taken off
// ("SM?KQPA1~"). Never fails: every problem is a reply status.
Outcome Handle(Module& m, std::string_view command);

// Whether `command` changes the module when it succeeds (SM?KR, SM?KL,
// SM?KF, SM?CIH), so that with --state it is saved before its reply.
bool Changes(std::string_view command);

// The reply with `status` and no fields, for a command not executed.
Outcome Refuse(std::string_view command, int status, std::string note);

// "SM!CI" for "SM?CIH"; "SM!??" unless "SM?" and two capitals lead.
std::string ReplyID(std::string_view command);

// The reply text: sts6::FormatReply.
inline std::string Reply(std::string_view id, int status,
                         const std::vector<std::string>& fields = {}) {
  return sts6::FormatReply(id, status, fields);
}

// A slot or KMC name: 1 to kMaxName letters, digits, ".", "_" or "-".
bool ValidName(std::string_view name);

// Why a change was refused: the reply status and the reason.
struct Refusal {
  int status;
  std::string why;
};

// Appends an empty pending slot; kBadKeyLoad when the name is in use,
// kNoRoom when the table is full. `name` must be a ValidName.
std::optional<Refusal> AddSlot(Module& m, std::string_view name,
                               std::string_view kmc);

// Puts `key` into slots[slot], whose state stays; kKeyInUse when its
// number is taken, kNoRoom when the slot is full.
std::optional<Refusal> PlaceKey(Module& m, std::size_t slot,
                                const api::Key& key);

// The index of the slot named `name`, or nullopt.
std::optional<std::size_t> FindSlot(const Module& m, std::string_view name);

// The key-load request SM?KC answers: the same text for the same key,
// longer than one 64-character armor line.
std::string LoadRequest(std::string_view public_key);

}  // namespace sim
