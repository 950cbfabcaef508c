#include "state.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.hpp"
#include "base/testing.hpp"
#include "keyline.hpp"
#include "module.hpp"

namespace sim {
namespace {

// Slots in every state, keys with every kind of attribute, and credit
// texts with bytes that need escaping.
Module sample() {
  Module m;
  EXPECT_FALSE(AddSlot(m, "A1", "K1"));
  EXPECT_FALSE(AddSlot(m, "B.2", "SMSIM"));
  EXPECT_FALSE(AddSlot(m, "NEW", "K-3"));
  m.slots[0].state = SlotState::Active;
  m.slots[1].state = SlotState::Loading;
  for (const char* line :
       {"KID12;ACT20240131T235959Z;BDT20140101T000000Z;CLM1.5e-7;DKG04;"
        "IUT;KEN255;KRN-3;KTC2;SGC600727;ULM-2147483648",
        "KID-7;DKG02;CLM0.1", "KID3"}) {
    auto key = ParseKeyLine(line);
    EXPECT_TRUE(key) << line;
    // Key -7 goes into slot B.2 and keys 12 and 3 into A1, so the text also has to carry a slot
    // without keys.
    EXPECT_FALSE(PlaceKey(m, key->KeyID == -7 ? 1 : 0, *key));
  }
  // The explicit length 10 keeps the whole second text; built from the bare literal, the string
  // would end at the zero byte after "a".
  m.ledger = {"0123 4567", std::string("a\0b\"\\\n\r\x1b\xff~", 10),
              "Zürich \u200b"};
  // The texts went into the ledger directly, so their byte total is summed here: 9 + 10 + 11 = 30
  // in UTF-8. expectSame requires the parsed module to arrive at the same total.
  for (const std::string& c : m.ledger)
    m.ledger_bytes += c.size();
  return m;
}

void expectSame(const Module& want, const Module& got) {
  // A fatal failure leaves this helper before the loop can index past a shorter got.slots, but the
  // calling test carries on.
  ASSERT_EQ(want.slots.size(), got.slots.size());
  for (std::size_t i = 0; i < want.slots.size(); ++i) {
    EXPECT_EQ(want.slots[i].name, got.slots[i].name);
    EXPECT_EQ(want.slots[i].state, got.slots[i].state) << want.slots[i].name;
    EXPECT_EQ(want.slots[i].kmc, got.slots[i].kmc);
    EXPECT_EQ(want.slots[i].keys, got.slots[i].keys);
  }
  EXPECT_EQ(want.keys, got.keys);
  EXPECT_EQ(want.ledger, got.ledger);
  EXPECT_EQ(want.ledger_bytes, got.ledger_bytes);
}

TEST(StateText, ReadsBackWhatItWrites) {
  Module m = sample();
  std::string text = FormatState(m);
  auto read = ParseState(text);
  ASSERT_TRUE(read) << read.error().Text() << "\n" << text;
  expectSame(m, *read);
  EXPECT_EQ(text, FormatState(*read));
  auto empty = ParseState(FormatState(Module{}));
  ASSERT_TRUE(empty) << empty.error().Text();
  expectSame(Module{}, *empty);
}

TEST(StateText, IsTheKeyFileSectionsExtended) {
  std::string text = FormatState(sample());
  // A line feed in front of a header ties it to the start of a line. CREDIT 2 is the second ledger
  // entry, so credits count from 1; its zero byte must come out as \x00, while "~" stays as it is.
  for (const char* part :
       {"smsim state 1\n", "\n[SLOT A1]\nSTATE=ACTIVE\nKMC=K1\n",
        "\n[VKEY 12]\nACT=20240131T235959Z\nBDT=20140101T000000Z\n",
        "\nIUT=\nKEN=255\n", "\n[SLOT NEW]\nSTATE=PENDING\nKMC=K-3\n",
        "\n[CREDIT 2]\nTEXT=\"a\\x00b\\\"\\\\\\n\\r\\x1b\\xff~\"\n"}) {
    EXPECT_NE(std::string::npos, text.find(part)) << part << "\n" << text;
  }
}

// A state file whose ledger holds `n` credit texts, the first `first`
// bytes long and the others `each`.
std::string ledgerFile(std::size_t n, std::size_t first, std::size_t each) {
  std::string text = "smsim state 1\n";
  for (std::size_t i = 1; i <= n; ++i) {
    text += "[CREDIT " + std::to_string(i) + "]\nTEXT=\"" +
            std::string(i == 1 ? first : each, 'c') + "\"\n";
  }
  return text;
}

// A ledger as full as a module's may be, 1,024 texts and 1 MiB (the
// first 1,048,576 - 1,023 * 7 = 1,041,415 bytes), reads back whole.
TEST(StateText, ReadsAFullLedger) {
  auto read = ParseState(ledgerFile(1024, 1041415, 7));
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(1024u, read->ledger.size());
  EXPECT_EQ(1048576u, read->ledger_bytes);
}

TEST(StateText, RefusesWhatDoesNotRead) {
  const std::string head = "smsim state 1\n";
  const std::string slot = head + "[SLOT A]\nSTATE=ACTIVE\nKMC=K\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1: the file is empty"},
      {"smsim state 2\n", "line 1: version 2 (this smsim reads version 1)"},
      {"smsim state 0\n", "line 1: version 0 (this smsim reads version 1)"},
      {"smsim state x\n", "line 1: version \"x\" is not a number"},
      {"[SLOT A]\n", "line 1: not an smsim state file"},
      {head + "STATE=ACTIVE\n", "line 2: STATE= comes before the first"},
      {head + "[SLOT A]\nKMC=K\n", "line 2: SLOT section without STATE="},
      {head + "[SLOT A]\nSTATE=ACTIVE\n", "line 2: SLOT section without KMC="},
      {head + "[SLOT A]\nSTATE=DONE\n", "line 3: STATE value \"DONE\" is not"},
      {head + "[SLOT a b]\n", "line 2: slot name \"a b\" is not"},
      {slot + "[SLOT A]\n", "line 5: slot A exists"},
      {slot + "[VKEY 1]\nKEN=x\n",
       "line 6: KEN value \"x\" is not a 32-bit decimal integer"},
      {slot + "[VKEY 1]\nKSL=K\n",
       "line 6: unknown code \"KSL\" in a VKEY section"},
      {slot + "[VKEY 1]\nKEN=1\nKEN=2\n", "line 7: KEN given twice"},
      {slot + "[VKEY 1]\n[VKEY 1]\n", "line 6: key 1 is in use"},
      {slot + "[VKEY 99999999999]\n", "line 5: key number \"99999999999\""},
      {head + "[VKEY 1]\n", "line 2: a VKEY section outside a slot"},
      {head + "[CREDIT 1]\nTEXT=\"a\"\n[VKEY 1]\n",
       "line 4: a VKEY section outside a slot"},
      {head + "[CREDIT 2]\n", "line 2: CREDIT 2 where CREDIT 1 comes next"},
      {head + "[CREDIT 1]\n", "line 2: CREDIT section without TEXT="},
      {head + "[CREDIT 1]\nTEXT=abc\n", "line 3: TEXT value is not a text"},
      {head + "[CREDIT 1]\nTEXT=\"\"\n", "line 3: TEXT value is empty"},
      {head + "[CREDIT 1]\nTEXT=\"a\n", "line 3: TEXT value is not a text"},
      {head + "[KEY 1]\n", "line 2: unknown section \"[KEY 1]\""},
      {head + "[SLOT A\n", "line 2: \"[SLOT A\" is not a section header"},
      {head + "garbage\n", "line 2: \"garbage\" is neither"},
      // A ledger past the module's bounds, by count and by bytes.
      // The 1,025th section header is on line 2 * 1,024 + 2.
      {ledgerFile(1025, 1, 1), "line 2050: more than 1024 credit texts"},
      {ledgerFile(2, 1048576, 1),
       "line 4: more than 1048576 bytes of credit texts"},
  };
  for (const auto& [text, want] : cases) {
    auto read = ParseState(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(0u, read.error().Text().find(want))
        << base::Quote(text) << "\n  got: " << read.error().Text();
  }
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(StateFile, SavesReadsAndLocks) {
  base::TempDir dir;
  std::string path = dir.path + "/sm.state";
  Module m = sample();
  {
    // The block bounds the life of f: its lock goes at the closing brace. While f lives, the
    // second Open is refused even within the same process.
    Module first;
    auto f = StateFile::Open(path, first);
    ASSERT_TRUE(f) << f.error().Text();
    EXPECT_FALSE(f->Existed());
    ASSERT_FALSE(f->Save(m));
    EXPECT_EQ(FormatState(m), readFile(path));
    struct stat st {};
    EXPECT_NE(0, ::lstat((path + ".new").c_str(), &st)) << "left behind";

    Module again;
    auto second = StateFile::Open(path, again);
    ASSERT_FALSE(second);
    EXPECT_EQ("--state " + path + ": in use by another smsim (" + path +
                  ".lock is locked)",
              second.error().Text());
  }
  Module again;
  auto third = StateFile::Open(path, again);
  ASSERT_TRUE(third) << third.error().Text();
  EXPECT_TRUE(third->Existed());
  expectSame(m, again);
}

// Something in the way of the new file (here a directory named FILE.new,
// which stops root as well as anyone): the save fails with the call named,
// and the old file stays as it was.
TEST(StateFile, AFailedSaveLeavesTheOldFile) {
  base::TempDir dir;
  std::string path = dir.path + "/sm.state";
  Module m;
  auto f = StateFile::Open(path, m);
  ASSERT_TRUE(f) << f.error().Text();
  ASSERT_FALSE(f->Save(m));
  std::string before = readFile(path);
  ASSERT_EQ(0, ::mkdir((path + ".new").c_str(), 0700));
  auto err = f->Save(sample());
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->in_place);
  EXPECT_EQ("open " + path + ".new: Is a directory", err->error.Text());
  EXPECT_EQ(before, readFile(path));
}

// A write the file system refuses part way (here past the file size
// limit): the save names the write, takes back what it wrote and leaves
// the old file as it was.
TEST(StateFile, AFailedWriteLeavesTheOldFile) {
  base::TempDir dir;
  std::string path = dir.path + "/sm.state";
  Module m;
  auto f = StateFile::Open(path, m);
  ASSERT_TRUE(f) << f.error().Text();
  ASSERT_FALSE(f->Save(m));
  std::string before = readFile(path);
  rlimit old{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  rlimit small = old;
  small.rlim_cur = 16;
  auto* handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  auto err = f->Save(sample());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, handler);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->in_place);
  EXPECT_EQ("write " + path + ".new: File too large", err->error.Text());
  EXPECT_EQ(before, readFile(path));
  struct stat st {};
  EXPECT_NE(0, ::lstat((path + ".new").c_str(), &st)) << "left behind";
}

TEST(StateFile, RefusesWhatIsNotAStateFile) {
  base::TempDir dir;
  std::string bad = dir.Write("bad.state", "smsim state 1\n[SLOT A]\n");
  std::string future = dir.Write("future.state", "smsim state 9\n");
  ASSERT_EQ(0, ::symlink(bad.c_str(), (dir.path + "/link.state").c_str()));
  ASSERT_EQ(0, ::mkdir((dir.path + "/dir.state").c_str(), 0700));
  // Made read-only to keep a training module as it is (root included).
  std::string frozen = dir.Write("frozen.state", FormatState(sample()));
  ASSERT_EQ(0, ::chmod(frozen.c_str(), 0444));
  const std::pair<std::string, std::string> cases[] = {
      {bad, ": line 2: SLOT section without STATE="},
      {future, ": line 1: version 9 (this smsim reads version 1)"},
      {dir.path + "/link.state", ": a symbolic link; give the file itself"},
      {dir.path + "/dir.state", ": not a regular file"},
      {frozen,
       ": read-only (mode 0444), and every change is saved in it: "
       "make it writable (chmod u+w " +
           frozen + ") or give a writable copy"},
  };
  for (const auto& [path, want] : cases) {
    Module m;
    auto f = StateFile::Open(path, m);
    ASSERT_FALSE(f) << path;
    EXPECT_EQ("--state " + path + want, f.error().Text());
  }
}

}  // namespace
}  // namespace sim
