#pragma once
// The in-memory security module of the simulator smsim: key slots, vending
// keys and a credit ledger, driven one command text at a time. It is a test
// stand-in and nothing more: no cryptography (key-load lines and credit are
// stored as given, a key-load request is a checksum of the public key), one
// command at a time. It lives in memory; smsim's --state keeps it on disk
// (state.hpp).
// Its reply language is described in doc/smsim.md.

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

// Reply statuses, two decimal digits on the wire.
inline constexpr int kOK = 0;
inline constexpr int kBadChecksum = 10;  // CRC digits missing or wrong
inline constexpr int kUnknownCommand = 11;
inline constexpr int kBadArguments = 12;  // fields missing, extra or mistyped
inline constexpr int kBadFrame = 13;      // network frame length, header, CR
inline constexpr int kLineTooLong = 14;   // serial line over kMaxSerialLine
inline constexpr int kUnknownSlot = 20;
inline constexpr int kUnknownKey = 21;
inline constexpr int kNoRoom = 22;      // slot table, slot or ledger full
inline constexpr int kBadKeyLoad = 24;  // slot request or key line unreadable
inline constexpr int kKeyInUse = 25;
inline constexpr int kSlotActive = 26;  // the tools act on this one
inline constexpr int kEmptyPublicKey = 30;
inline constexpr int kEmptyCredit = 31;
inline constexpr int kNotKept = 40;  // --state: the change could not be saved

// Bounds that keep a client from growing the module without end.
inline constexpr std::size_t kMaxSlots = 64;
inline constexpr std::size_t kMaxSlotKeys = 256;
inline constexpr std::size_t kMaxName = 32;  // slot and KMC names
inline constexpr std::size_t kMaxLedger = 1024;
// 1 MiB of credit text: with --state every change rewrites the whole file,
// ledger included, and a full ledger must keep that to a few milliseconds
// (doc/smsim.md gives the figures).
inline constexpr std::size_t kMaxLedgerBytes = std::size_t{1} << 20;

// The KMC name of a slot that was given none.
inline constexpr std::string_view kDefaultKmc = "SMSIM";

// In the order of the slot words (cmd::kSlotWords).
enum class SlotState { Pending, Loading, Active };

// The word that names `s` in a slot reply and in a state file: "PENDING",
// "LOADING" or "ACTIVE".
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
  // Forced statuses by command letters ("GL" for SM?GL, "CI" for SM?CIH):
  // such a command is answered with the status and no fields, unexecuted.
  std::map<std::string, int> fail;
};

// What Handle did with one command.
struct Outcome {
  std::string reply;  // The whole reply text, carriage return included.
  int status = kOK;
  std::string note;  // Why the status is not 0, for the log.
};

// Executes one command text (checksum already checked and taken off:
// "SM?KQPA1~") and returns its reply. Never fails: every problem is a reply
// status. The whole of the module's command handling, for smsim's loop and
// for driving the module in-process.
Outcome Handle(Module& m, std::string_view command);

// Whether `command` changes the module when it succeeds (SM?KR, SM?KL,
// SM?KF, SM?CIH): with --state, the commands whose change must be on disk
// before their reply goes out.
bool Changes(std::string_view command);

// The reply for a command that never reached the module (a wire error):
// status `status`, no fields, `note` kept for the log.
Outcome Refuse(std::string_view command, int status, std::string note);

// "SM!" and the two command letters after "SM?" ("SM!CI" for "SM?CIH"),
// or "SM!??" when the command does not start with "SM?" and two capitals.
std::string ReplyID(std::string_view command);

// The reply text: sts6::FormatReply.
inline std::string Reply(std::string_view id, int status,
                         const std::vector<std::string>& fields = {}) {
  return sts6::FormatReply(id, status, fields);
}

// A slot or KMC name: 1 to kMaxName letters, digits, ".", "_" or "-".
bool ValidName(std::string_view name);

// Why a change to the module was refused: the reply status and the reason.
struct Refusal {
  int status;
  std::string why;
};

// Appends an empty pending slot named `name` (a valid name) with KMC
// `kmc`; kNoRoom when the table is full, kBadKeyLoad when the name is in
// use.
std::optional<Refusal> AddSlot(Module& m, std::string_view name,
                               std::string_view kmc);

// Puts `key` into slots[slot]; kKeyInUse when its number is taken, kNoRoom
// when the slot is full. The slot's state does not change.
std::optional<Refusal> PlaceKey(Module& m, std::size_t slot,
                                const api::Key& key);

// The index of the slot named `name`, or nullopt.
std::optional<std::size_t> FindSlot(const Module& m, std::string_view name);

// The key-load request text SM?KC answers for a public key: the same text
// for the same key, longer than one 64-character armor line.
std::string LoadRequest(std::string_view public_key);

}  // namespace sim
