// The state file's guards around a save: the lock it holds, the directory
// flush after the rename, and the file's own permissions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/testing.hpp"
#include "module.hpp"
#include "state.hpp"

namespace sim {
namespace {

Module withCredit(const std::string& text) {
  Module m;
  EXPECT_FALSE(AddSlot(m, "A1", "K1"));
  m.ledger = {text};
  m.ledger_bytes = text.size();
  return m;
}

std::string text(const std::string& path) {
  base::Result<std::string> t = base::ReadFile(path, kMaxStateFile);
  EXPECT_TRUE(t) << path;
  return t.value_or("");
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return st.st_mode & 07777;
}

// FILE.lock removed or replaced while smsim runs: another smsim could now
// lock a new one and read the file, so no save goes ahead, and the file
// stays as it was.
TEST(StateFile, SavesNothingOnceItsLockIsGone) {
  struct Case {
    const char* what;
    void (*act)(const std::string& lock);
  };
  const Case cases[] = {
      {"removed",
       [](const std::string& lock) { ASSERT_EQ(0, ::unlink(lock.c_str())); }},
      {"replaced",
       [](const std::string& lock) {
         std::string other = lock + ".other";
         ::close(::open(other.c_str(), O_WRONLY | O_CREAT, 0600));
         ASSERT_EQ(0, ::rename(other.c_str(), lock.c_str()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::TempDir dir;
    std::string path = dir.path + "/sm.state";
    Module m;
    auto f = StateFile::Open(path, m);
    ASSERT_TRUE(f) << f.error().Text();
    ASSERT_FALSE(f->Save(withCredit("first")));
    std::string before = text(path);
    c.act(path + ".lock");

    auto failed = f->Save(withCredit("second"));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->in_place);
    EXPECT_EQ(path +
                  ".lock is no longer the lock this smsim holds (removed "
                  "or replaced while it ran), so another smsim may use " +
                  path +
                  "; no change is saved until this smsim is started "
                  "again",
              failed->error.Text());
    EXPECT_EQ(before, text(path));
    // What the check is for: a second smsim can now take the file.
    Module again;
    EXPECT_TRUE(StateFile::Open(path, again));
  }
}

// A failed flush of the directory comes after the rename: the new state
// is the file's, and the failure says so.
TEST(StateFile, AFailedDirectoryFlushLeavesTheChangeInPlace) {
  base::TempDir dir;
  std::string path = dir.path + "/sm.state";
  Module m;
  auto f = StateFile::Open(path, m);
  ASSERT_TRUE(f) << f.error().Text();
  ASSERT_FALSE(f->Save(withCredit("first")));
  f->FailDirectoryFlush();
  auto failed = f->Save(withCredit("second"));
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->in_place);
  EXPECT_EQ("fsync " + dir.path + ": Input/output error", failed->error.Text());
  EXPECT_EQ(FormatState(withCredit("second")), text(path));
}

// Whether `fd` is the file at `path`.
bool isFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat there {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &there) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

// A save writes the whole new state to FILE.new and flushes it before the
// rename puts it in the old one's place, and only then flushes the
// directory that holds the rename: in any other order a crash could leave
// a short file, or the old name, under FILE.
TEST(StateFile, WritesFlushesRenamesThenFlushesTheDirectory) {
  base::TempDir dir;
  const std::string path = dir.path + "/sm.state";
  const std::string tmp = path + ".new";
  Module m;
  auto f = StateFile::Open(path, m);
  ASSERT_TRUE(f) << f.error().Text();
  ASSERT_FALSE(f->Save(withCredit("first")));
  const std::string before = text(path);
  const std::string after = FormatState(withCredit("second"));

  std::vector<std::string> steps;
  auto name = [&](int fd) -> std::string {
    if (isFile(fd, tmp)) return "FILE.new";
    if (isFile(fd, dir.path)) return "DIR";
    return "?";
  };
  const Disk real = SystemDisk();
  f->UseDisk(Disk{[&](int fd, std::string_view data) {
                    steps.push_back("write " + name(fd));
                    return real.write(fd, data);
                  },
                  [&](int fd) {
                    steps.push_back("fsync " + name(fd));
                    EXPECT_EQ(after, text(tmp)) << "flushed before it is whole";
                    return real.sync(fd);
                  },
                  [&](const std::string& from, const std::string& to) {
                    steps.push_back(
                        "rename " +
                        std::string(from == tmp ? "FILE.new" : "?") + " " +
                        (to == path ? "FILE" : "?"));
                    EXPECT_EQ(before, text(path));
                    return real.rename(from, to);
                  },
                  [&](int fd) {
                    steps.push_back("fsync " + name(fd));
                    EXPECT_EQ(after, text(path))
                        << "the directory flushed before the rename";
                    return real.sync_dir(fd);
                  }});
  ASSERT_FALSE(f->Save(withCredit("second")));
  const std::vector<std::string> want = {"write FILE.new", "fsync FILE.new",
                                         "rename FILE.new FILE", "fsync DIR"};
  EXPECT_EQ(want, steps);
  EXPECT_EQ(after, text(path));
}

// A new file is its owner's alone; a file given to a group stays so after
// every save, whatever the umask.
TEST(StateFile, KeepsTheFilesPermissions) {
  base::TempDir dir;
  std::string path = dir.path + "/sm.state";
  mode_t old_umask = ::umask(0077);
  {
    Module m;
    auto f = StateFile::Open(path, m);
    ASSERT_TRUE(f) << f.error().Text();
    ASSERT_FALSE(f->Save(m));
  }
  EXPECT_EQ(0600u, modeOf(path));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  Module m;
  auto f = StateFile::Open(path, m);
  ASSERT_TRUE(f) << f.error().Text();
  ASSERT_FALSE(f->Save(withCredit("kept")));
  ::umask(old_umask);
  EXPECT_EQ(0640u, modeOf(path));
}

}  // namespace
}  // namespace sim
