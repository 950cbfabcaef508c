#pragma once
// smsim's module kept on disk (--state FILE): the slots with their state
// and KMC name, the keys of each in load order, and the credit ledger, in
// a text file an operator can read. The file is the key file's sections
// extended:
//
//   smsim state 1
//   [SLOT DEFAULT]
//   STATE=ACTIVE
//   KMC=SMSIM
//   [VKEY 7]
//   ACT=20240101T000000Z
//   KEN=255
//   …
//   [CREDIT 1]
//   TEXT="0123 4567"
//
// Each VKEY belongs to the SLOT above it; the attributes are the module's
// own codes and values (those SM?GA lists, KSL aside); a credit text is in
// double quotes with backslash escapes. The file is rewritten whole for
// every change: a new file beside it, flushed, renamed over it, and the
// directory flushed, so that a crash leaves the old state or the new one.
// The new file takes the old one's permissions. One smsim at a time holds
// the file, by a lock on FILE.lock, and it checks before and after every
// rewrite that FILE.lock is still the file it locked.

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/fd.hpp"
#include "module.hpp"

namespace sim {

// The state file format this smsim reads and writes.
inline constexpr int kStateVersion = 1;

// The largest state file read: a full ledger, escaped, and full slots.
inline constexpr std::size_t kMaxStateFile = std::size_t{96} << 20;

// The text of the state file for `m` (its forced statuses are not kept).
std::string FormatState(const Module& m);

// The module a state file text describes. Errors name the line and the
// reason: "line 1: version 2 (this smsim reads version 1)", "line 9: KEN
// value \"x\" is not a 32-bit decimal integer", "line 12: unknown code
// \"FOO\" in a VKEY section", "line 30: TEXT value is not a text in double
// quotes".
base::Result<Module> ParseState(std::string_view text);

// The disk calls a save makes, each returning 0 or an errno. Tests put
// their own in to watch the order of a save or to fail one of its steps.
struct Disk {
  std::function<int(int fd, std::string_view data)> write;  // All of it.
  std::function<int(int fd)> sync;  // fsync of the new file.
  std::function<int(const std::string& from, const std::string& to)> rename;
  std::function<int(int dir)> sync_dir;  // fsync of the directory.
};

// write(2) to the end, fsync(2), rename(2) and fsync(2).
Disk SystemDisk();

// A save that failed. With `in_place` the new state already stands under
// the file's name (the rename was done) but is not sure to last, or may be
// shadowed by another smsim: the change can neither be undone nor called
// saved, so smsim stops without a reply. Otherwise the file holds the state
// before the change.
struct SaveFailure {
  base::Error error;
  bool in_place = false;
};

// The state file of a running smsim, locked for as long as it lives.
class StateFile {
 public:
  // Locks `path` (FILE.lock beside it, made when missing) and reads the
  // module there into `m` when the file exists. Errors, each beginning
  // "--state PATH: ": "in use by another smsim (PATH.lock is locked)",
  // "a symbolic link; give the file itself", "not a regular file", "read-
  // only (mode 0444), and every change is saved in it: …" for a file its
  // owner may not write, "line 3: …" for a file that does not read, or the
  // failed call.
  static base::Result<StateFile> Open(const std::string& path, Module& m);

  StateFile(StateFile&& o) noexcept = default;
  StateFile& operator=(StateFile&&) = delete;
  StateFile(const StateFile&) = delete;
  ~StateFile() = default;

  // Whether Open found the file (and read the module from it).
  bool Existed() const { return existed_; }
  const std::string& Path() const { return path_; }

  // Writes `m` crash-safe over the file. Errors name the failed call,
  // "write PATH.new: No space left on device", or the lost lock, "PATH.lock
  // is no longer the lock this smsim holds (…)". Before the rename the old
  // file is untouched and the new one removed; after it, the failure is
  // `in_place`.
  std::optional<SaveFailure> Save(const Module& m) const;

  // For tests: every flush of the directory after a rename fails with EIO,
  // as a failing disk's would.
  void FailDirectoryFlush() {
    disk_.sync_dir = [](int) { return EIO; };
  }
  // For tests: the disk calls of every later save.
  void UseDisk(Disk disk) { disk_ = std::move(disk); }

 private:
  StateFile(std::string path, base::Fd lock, bool existed)
      : path_(std::move(path)), lock_(std::move(lock)), existed_(existed) {}

  // Why FILE.lock is not the file this smsim locked, if it is not.
  std::optional<base::Error> lockLost() const;

  std::string path_;
  base::Fd lock_;
  bool existed_ = false;
  unsigned mode_ = 0600;  // The permissions each new file gets.
  Disk disk_ = SystemDisk();
};

}  // namespace sim
