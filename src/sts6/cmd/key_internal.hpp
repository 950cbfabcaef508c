#pragma once
// The key and slot reads behind Init, and the readers of their replies,
// exposed for tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/key.hpp"
#include "base/error.hpp"
#include "sts6/cmd/slot.hpp"
#include "sts6/query.hpp"

namespace cmd {

// Every key of one slot, in slot order; the first error unchanged.
base::Result<std::vector<api::Key>> readKeys(const std::string& slotKey);

// Every key of every slot, slot after slot; all or nothing.
base::Result<std::vector<api::Key>> readAllKeys();

// A key record for `key` from an attribute list "ACT...;DKG04;...;x;y"
// (the last two items are not examined). Items shorter than three
// characters are skipped; a list of fewer than two items gives a record
// with only KeyID set. Never fails.
api::Key parseAttributes(std::int32_t key, std::string_view list);

// The value of a "CLM" attribute: plain decimal text (optional sign,
// digits with an optional point, optional exponent) rounded to the nearest
// float; beyond the float range it is an infinity of its sign, below it a
// zero. Any other text, hexadecimal and "inf" or "nan" words included,
// gives 0.
float parseLimit(std::string_view text);

// The slot names of a slot-list reply body: each field without its type
// letter, in order; empty fields (an empty body is one) are skipped.
std::vector<std::string> slotNames(const std::vector<std::string>& body);

// The Slot named `slot` from a successful slot reply `res`. Empty
// key-number fields are skipped. Errors: "failed to query KEK slot: reply
// to %s has %d fields, want at least 6" with the command text, when the
// reply has fewer than six fields.
base::Result<Slot> parseSlot(const std::string& slot,
                             const sts6::Response& res);

// The keys of the simulator key file at `ini`, one per section, in file
// order. A file that cannot be opened is a fatal stop ("failed to read key
// file %s\n" with the open error); a read error later ends the reading
// like the end of the file.
std::vector<api::Key> simulatorInit(const std::string& ini);

// The text of the simulator key file open on `fd`, read to its end. A read
// error ends the reading like the end of the file, but keeps only the
// lines read whole before it, each with its line feed.
std::string readKeyText(int fd);

// The keys described by the text of a simulator key file. A last line
// without a line feed is read like the others; lines without "=" and known
// codes before the first header are ignored; a header shorter than eight
// bytes, its line feed included, gives key number 0.
std::vector<api::Key> parseSimulatorKeys(std::string_view text);

}  // namespace cmd
