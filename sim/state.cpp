#include "state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/file.hpp"
#include "base/quote.hpp"
#include "keyline.hpp"
#include "sts6/cmd/attribute.hpp"

namespace sim {

namespace {

constexpr std::string_view kMagic = "smsim state ";

// The key's attributes as "CODE=value" lines, those SM?GA lists (KSL, the
// slot's KMC name, left out).
std::string keyLines(const api::Key& key) {
  std::string out;
  for (const cmd::Attribute& a : cmd::kAttributes) {
    if (a.code == "KSL") continue;
    if (std::optional<std::string> v = AttributeValue(key, a)) {
      out += fmt::format("{}={}\n", a.code, *v);
    }
  }
  return out;
}

// The section being read and what it has given so far.
struct Section {
  enum Kind { None, Slot, Key, Credit } kind = None;
  // The header's line, used for errors that only show once the section is complete.
  int line = 0;
  // Codes seen in this section, used to refuse repeats and to find missing ones.
  std::set<std::string, std::less<>> codes;
  api::Key key;                     // Key.
  std::optional<std::string> text;  // Credit.
};

struct Reader {
  Module m;
  Section s;
  // Empty before the first SLOT and again after a CREDIT header, so a VKEY in either place is
  // refused.
  std::optional<std::size_t> slot;  // The slot keys now go into.
};

base::Error at(int line, const std::string& why) {
  return base::Errorf("line {}: {}", line, why);
}

// Ends the section being read: checks what it must hold and puts a key or
// a credit text in place.
std::optional<base::Error> finish(Reader& r) {
  // Runs before each new header is handled and once more at the end of the text, since no header
  // follows the last section.
  Section& s = r.s;
  if (s.kind == Section::Slot) {
    // AddSlot has already given the slot a default KMC name, so a missing line would go unnoticed
    // unless the codes seen were checked.
    for (std::string_view code : {"STATE", "KMC"}) {
      if (!s.codes.contains(code)) {
        return at(s.line, fmt::format("SLOT section without {}=", code));
      }
    }
  } else if (s.kind == Section::Key) {
    // The key enters the module only now, with its attributes complete. keyHeader made sure that
    // r.slot is set. Keys are placed in file order, which is the load order FormatState wrote.
    if (auto refused = PlaceKey(r.m, *r.slot, s.key)) {
      return at(s.line, refused->why);
    }
  } else if (s.kind == Section::Credit) {
    if (!s.text) return at(s.line, "CREDIT section without TEXT=");
    // Counts the text after its escapes are undone; a total exactly at the limit is accepted.
    if (r.m.ledger_bytes + s.text->size() > kMaxLedgerBytes) {
      return at(s.line, fmt::format("more than {} bytes of credit texts",
                                    kMaxLedgerBytes));
    }
    // The byte count must change together with the ledger, and the size is read before the text is
    // moved away.
    r.m.ledger_bytes += s.text->size();
    r.m.ledger.push_back(std::move(*s.text));
  }
  // Clears the codes too, or the next slot's STATE= would count as a repeat. The current slot is
  // kept in the Reader, so later VKEY sections still find it.
  s = Section{};
  return std::nullopt;
}

std::optional<base::Error> slotHeader(Reader& r, int line,
                                      std::string_view name) {
  if (!ValidName(name)) {
    return at(line, fmt::format("slot name {} is not 1 to {} letters, "
                                "digits, \".\", \"_\" or \"-\"",
                                base::Quote(name), kMaxName));
  }
  if (auto refused = AddSlot(r.m, name, kDefaultKmc)) {
    return at(line, refused->why);
  }
  r.s.kind = Section::Slot;
  // Relies on AddSlot putting the new slot last.
  r.slot = r.m.slots.size() - 1;
  return std::nullopt;
}

std::optional<base::Error> keyHeader(Reader& r, int line,
                                     std::string_view name) {
  std::optional<std::int32_t> id = StrictInt(name);
  if (!id) {
    return at(line, fmt::format("key number {} is not a 32-bit decimal "
                                "integer",
                                base::Quote(name)));
  }
  if (!r.slot) return at(line, "a VKEY section outside a slot");
  r.s.kind = Section::Key;
  // The number comes from the header; the rest of the key is filled in by the attribute lines that
  // follow.
  r.s.key.KeyID = *id;
  return std::nullopt;
}

std::optional<base::Error> creditHeader(Reader& r, int line,
                                        std::string_view name) {
  // Compared as text, so with two credits loaded only "3" passes and "03" does not. The previous
  // credit is already counted, because header calls finish first.
  std::string want = std::to_string(r.m.ledger.size() + 1);
  if (name != want) {
    return at(line, fmt::format("CREDIT {} where CREDIT {} comes next "
                                "(they count from 1)",
                                name, want));
  }
  if (r.m.ledger.size() >= kMaxLedger) {
    return at(line, fmt::format("more than {} credit texts", kMaxLedger));
  }
  r.s.kind = Section::Credit;
  // Credits belong to no slot, so a VKEY after this needs a new SLOT header.
  r.slot.reset();
  return std::nullopt;
}

// A section header "[KIND name]".
std::optional<base::Error> header(Reader& r, int line, std::string_view text) {
  // Must come before the new header is handled: a pending key has to go into the old slot before
  // r.slot changes, and creditHeader counts the ledger.
  if (auto e = finish(r)) return e;
  std::size_t space = text.find(' ');
  if (text.back() != ']' || space == std::string_view::npos) {
    return at(line, fmt::format("{} is not a section header [SLOT name], "
                                "[VKEY number] or [CREDIT number]",
                                base::Quote(text)));
  }
  // In "[SLOT A]" the space is at 5 and the size is 8, so the kind is 4 characters from 1, "SLOT",
  // and the name is 8 - 5 - 2 = 1 character from 6, "A".
  std::string_view kind = text.substr(1, space - 1);
  std::string_view name = text.substr(space + 1, text.size() - space - 2);
  r.s.line = line;
  if (kind == "SLOT") return slotHeader(r, line, name);
  if (kind == "VKEY") return keyHeader(r, line, name);
  if (kind == "CREDIT") return creditHeader(r, line, name);
  return at(line, fmt::format("unknown section {}", base::Quote(text)));
}

const char* kindName(Section::Kind k) {
  switch (k) {
    case Section::Slot:
      return "SLOT";
    case Section::Key:
      return "VKEY";
    case Section::Credit:
      return "CREDIT";
    case Section::None:
      break;
  }
  return "";
}

// STATE= or KMC= of a slot section; nullopt with `known` false for
// another code.
std::optional<base::Error> slotSetting(Reader& r, int line,
                                       std::string_view code,
                                       std::string_view value, bool& known) {
  KeySlot& slot = r.m.slots[*r.slot];
  known = true;
  if (code == "STATE") {
    std::optional<SlotState> st = StateOf(value);
    if (!st) {
      return at(line,
                fmt::format("STATE value {} is not {}, {} or {}",
                            base::Quote(value), StateWord(SlotState::Pending),
                            StateWord(SlotState::Loading),
                            StateWord(SlotState::Active)));
    }
    slot.state = *st;
  } else if (code == "KMC") {
    if (!ValidName(value)) {
      return at(line, fmt::format("KMC value {} is not a name of 1 to {} "
                                  "letters, digits, \".\", \"_\" or \"-\"",
                                  base::Quote(value), kMaxName));
    }
    slot.kmc = value;
  } else {
    known = false;
  }
  return std::nullopt;
}

// TEXT= of a credit section.
std::optional<base::Error> creditSetting(Reader& r, int line,
                                         std::string_view value) {
  r.s.text = base::Unquote(value);
  if (!r.s.text) {
    return at(line,
              "TEXT value is not a text in double quotes with "
              "backslash escapes");
  }
  if (r.s.text->empty()) return at(line, "TEXT value is empty");
  return std::nullopt;
}

// A "CODE=value" line of the section being read.
std::optional<base::Error> setting(Reader& r, int line, std::string_view text) {
  Section& s = r.s;
  // Splits at the first equals sign, so a value may contain more of them.
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return at(line, fmt::format("{} is neither a section header nor CODE=value",
                                base::Quote(text)));
  }
  std::string_view code = text.substr(0, eq);
  std::string_view value = text.substr(eq + 1);
  if (s.kind == Section::None) {
    return at(line, fmt::format("{}= comes before the first section", code));
  }
  // A repeat is refused before its value is looked at, so a later line never silently replaces an
  // earlier one.
  if (!s.codes.insert(std::string(code)).second) {
    return at(line, fmt::format("{} given twice in one section", code));
  }
  bool known = true;
  std::optional<base::Error> e;
  if (s.kind == Section::Slot) {
    e = slotSetting(r, line, code, value, known);
  } else if (s.kind == Section::Key) {
    // KSL is turned away because the slot's KMC= line carries that name.
    const cmd::Attribute* a =
        code == "KSL" ? nullptr : cmd::FindAttribute(code);
    known = a != nullptr;
    if (known) {
      // Stores the value in the section's key, not in the module; finish places it later.
      if (auto bad = SetStrict(s.key, *a, value)) e = at(line, bad->Text());
    }
  } else {
    known = code == "TEXT";
    if (known) e = creditSetting(r, line, value);
  }
  if (!known) {
    return at(line, fmt::format("unknown code {} in a {} section",
                                base::Quote(code), kindName(s.kind)));
  }
  return e;
}

// Line 1: "smsim state" and the version.
std::optional<base::Error> versionLine(std::string_view text) {
  if (!text.starts_with(kMagic)) {
    return at(1, fmt::format("not an smsim state file: it must begin with "
                             "\"{}{}\"",
                             kMagic, kStateVersion));
  }
  std::string_view v = text.substr(kMagic.size());
  int version = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), version);
  // The number must fill the rest of the line: "1x", or "1" followed by a carriage return, stops
  // from_chars early and is refused, as is a number too large for int.
  if (v.empty() || ec != std::errc{} || p != v.data() + v.size()) {
    return at(1, fmt::format("version {} is not a number", base::Quote(v)));
  }
  if (version != kStateVersion) {
    return at(1, fmt::format("version {} (this smsim reads version {})",
                             version, kStateVersion));
  }
  return std::nullopt;
}

// Gives the directory to flush after a rename: "a" gives ".", "/a" gives "/" and "/x/a" gives
// "/x". Without the root case, "/a" would give an empty path.
std::string dirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string FormatState(const Module& m) {
  std::string out = fmt::format(
      "{}{}\n"
      "# smsim's module: each slot, then its keys in load order, then the\n"
      "# credit ledger, oldest first. smsim rewrites this file after every\n"
      "# change; change it only while no smsim runs on it.\n",
      kMagic, kStateVersion);
  for (const KeySlot& s : m.slots) {
    out += fmt::format("\n[SLOT {}]\nSTATE={}\nKMC={}\n", s.name,
                       StateWord(s.state), s.kmc);
    for (std::int32_t k : s.keys) {
      auto key = m.keys.find(k);
      if (key == m.keys.end()) continue;
      out += fmt::format("\n[VKEY {}]\n{}", k, keyLines(key->second));
    }
  }
  for (std::size_t i = 0; i < m.ledger.size(); ++i) {
    out += fmt::format("\n[CREDIT {}]\nTEXT={}\n", i + 1,
                       base::Quote(m.ledger[i]));
  }
  return out;
}

base::Result<Module> ParseState(std::string_view text) {
  Reader r;
  int number = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    std::optional<base::Error> e;
    // Tested before blank lines and comments are skipped, so nothing may come before the version
    // line.
    if (number == 1) {
      e = versionLine(line);
    } else if (line.empty() || line[0] == '#') {
      continue;
    } else if (line[0] == '[') {
      e = header(r, number, line);
    } else {
      e = setting(r, number, line);
    }
    if (e) return std::unexpected(*e);
  }
  if (number == 0) return std::unexpected(at(1, "the file is empty"));
  if (auto e = finish(r)) return std::unexpected(*e);
  // A member is not moved implicitly on return, so without std::move the whole module would be
  // copied.
  return std::move(r.m);
}

Disk SystemDisk() {
  auto sync = [](int fd) { return ::fsync(fd) == 0 ? 0 : errno; };
  return Disk{
      [](int fd, std::string_view data) { return base::WriteAll(fd, data); },
      sync,
      [](const std::string& from, const std::string& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      },
      sync};
}

base::Result<StateFile> StateFile::Open(const std::string& path, Module& m) {
  auto fail = [&](const std::string& why) {
    return std::unexpected(base::Errorf("--state {}: {}", path, why));
  };
  std::string lock_path = path + ".lock";
  base::Fd lock(::open(lock_path.c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) {
    return fail(base::SysError("open " + lock_path, errno).Text());
  }
  StateFile f(path, std::move(lock), false);
  if (::flock(f.lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return fail(
          fmt::format("in use by another smsim ({} is locked)", lock_path));
    }
    return fail(base::SysError("lock " + lock_path, errno).Text());
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return f;
    return fail(base::SysError("stat " + path, errno).Text());
  }
  if (S_ISLNK(st.st_mode)) return fail("a symbolic link; give the file itself");
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  // A file made read-only to keep a module as it is must not be replaced
  // by a writable one at the first change.
  if ((st.st_mode & S_IWUSR) == 0) {
    return fail(fmt::format(
        "read-only (mode {:04o}), and every change is saved in it: make it "
        "writable (chmod u+w {}) or give a writable copy",
        st.st_mode & 07777, path));
  }
  f.mode_ = st.st_mode & 0777;
  base::Result<std::string> text = base::ReadFile(path, kMaxStateFile);
  if (!text) return fail(text.error().Text());
  base::Result<Module> read = ParseState(*text);
  if (!read) return fail(read.error().Text());
  read->fail = std::move(m.fail);
  m = std::move(*read);
  f.existed_ = true;
  return f;
}

std::optional<base::Error> StateFile::lockLost() const {
  std::string lock_path = path_ + ".lock";
  struct stat held {};
  struct stat there {};
  if (::fstat(lock_.Get(), &held) != 0) {
    return base::SysError("stat " + lock_path, errno);
  }
  bool gone = ::lstat(lock_path.c_str(), &there) != 0;
  if (gone && errno != ENOENT) {
    return base::SysError("stat " + lock_path, errno);
  }
  if (gone || there.st_dev != held.st_dev || there.st_ino != held.st_ino) {
    // Another smsim may since have locked a new FILE.lock and read the
    // file: a change saved here could be lost to it, or overwrite its own.
    return base::Errorf(
        "{} is no longer the lock this smsim holds (removed or replaced "
        "while it ran), so another smsim may use {}; no change is saved "
        "until this smsim is started again",
        lock_path, path_);
  }
  return std::nullopt;
}

std::optional<SaveFailure> StateFile::Save(const Module& m) const {
  std::string tmp = path_ + ".new";
  auto failed = [&](const std::string& call, const std::string& what) {
    base::Error e = base::SysError(call + " " + what, errno);
    ::unlink(tmp.c_str());
    return SaveFailure{e};
  };
  if (std::optional<base::Error> lost = lockLost()) return SaveFailure{*lost};
  base::Fd file(::open(tmp.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                       0600));
  if (!file) return failed("open", tmp);
  // The old file's permissions, past the umask: a file an operator opened
  // to a group stays open to it.
  if (::fchmod(file.Get(), mode_) != 0) return failed("chmod", tmp);
  int err = disk_.write(file.Get(), FormatState(m));
  if (err == 0) err = disk_.sync(file.Get());
  if (err != 0) {
    errno = err;
    return failed("write", tmp);
  }
  // The last chance to hear of a failed write: close's own result counts.
  if (::close(file.Release()) != 0) return failed("close", tmp);
  if (int renamed = disk_.rename(tmp, path_); renamed != 0) {
    errno = renamed;
    return failed("rename", tmp);
  }
  // From here on the new state is the file's: a failure cannot be undone.
  auto in_place = [](base::Error e) { return SaveFailure{std::move(e), true}; };
  std::string dir = dirOf(path_);
  base::Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dfd) return in_place(base::SysError("open " + dir, errno));
  int flushed = disk_.sync_dir(dfd.Get());
  if (flushed != 0) return in_place(base::SysError("fsync " + dir, flushed));
  // A second smsim that locked a new FILE.lock between the check above and
  // the rename may have read the state before this change.
  if (std::optional<base::Error> lost = lockLost()) return in_place(*lost);
  return std::nullopt;
}

}  // namespace sim
