#pragma once
// smsim's module kept on disk (--state FILE), as the key file's sections
// extended (doc/smsim.md). Every change rewrites it whole, so a crash
// leaves the old state or the new; one smsim holds it, by FILE.lock.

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
// reason: "line 1: version 2 (this smsim reads version 1)".
base::Result<Module> ParseState(std::string_view text);

// The disk calls of a save, each returning 0 or an errno.
struct Disk {
  std::function<int(int fd, std::string_view data)> write;  // All of it.
  std::function<int(int fd)> sync;  // fsync of the new file.
  std::function<int(const std::string& from, const std::string& to)> rename;
  std::function<int(int dir)> sync_dir;  // fsync of the directory.
};

// write(2) to the end, fsync(2), rename(2) and fsync(2).
Disk SystemDisk();

// A save that failed. Without `in_place` the file holds the state before
// the change; with it the rename was done, but the new state is not sure
// to last, so the change can neither be undone nor called saved.
struct SaveFailure {
  base::Error error;
  bool in_place = false;
};

// The state file of a running smsim, locked for as long as it lives.
class StateFile {
 public:
  // Locks FILE.lock and, when `path` exists, reads the module there into
  // `m`, keeping its forced statuses. Refuses a link, a file not regular,
  // not writable or unreadable, or one locked: "--state PATH: in use by
  // another smsim (PATH.lock is locked)".
  static base::Result<StateFile> Open(const std::string& path, Module& m);

  StateFile(StateFile&& o) noexcept = default;
  StateFile& operator=(StateFile&&) = delete;
  StateFile(const StateFile&) = delete;
  ~StateFile() = default;

  // Whether Open found the file (and read the module from it).
  bool Existed() const { return existed_; }
  const std::string& Path() const { return path_; }

  // Writes `m` over the file: PATH.new written, flushed, renamed over it
  // and the directory flushed. Errors name the failed call ("write
  // PATH.new: No space left on device") or a lock that is no longer the one
  // this smsim holds.
  std::optional<SaveFailure> Save(const Module& m) const;

  // For tests: every later flush of the directory fails with EIO.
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
