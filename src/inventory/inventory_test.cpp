/*
 * Checks the key listing by the exact bytes it gives, both from Row alone and from List writing to
 * real standard output. List takes its keys from the global cmd::Keys and writes to file
 * descriptor 1, so these tests fill Keys by hand and point the descriptor elsewhere with dup2.
 * Each one that does so has to put standard output back and empty Keys, since both outlive the
 * test.
 */
#include "inventory/inventory.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "sts6/cmd/key.hpp"

namespace inventory {
namespace {

// The arguments stand in the order of the row's columns, so krn goes to Revision and ken to
// Expiry.
api::Key MakeKey(std::int32_t id, std::int32_t sgc, api::Version version,
                 std::int32_t type, std::int32_t krn, std::int32_t ken,
                 base::Time base) {
  api::Key k;
  k.KeyID = id;
  k.SGC = sgc;
  k.Version = version;
  k.Type = type;
  k.Revision = krn;
  k.Expiry = ken;
  k.BaseDate = base;
  // Fields the row does not show.
  k.CurrencyLimit = 9.5f;
  k.UnitLimit = 77;
  k.KmcName = "kmc";
  k.Activedate = base::FromCivil(2001, 2, 3);
  return k;
}

TEST(Row, Table) {
  const struct {
    api::Key key;
    const char* want;
  } cases[] = {
      {MakeKey(1, 123456, api::V4, 2, 1, 255, base::FromCivil(1993, 1, 1)),
       "1, 123456, 4, 2, 1, 255, \"1993-01-01 00:00:00 +0000 UTC\"\n"},
      // KRN (Revision) comes before KEN (Expiry).
      {MakeKey(-3, -123, api::V6, 3, 7, 8,
               base::FromCivil(2024, 1, 31, 23, 59, 59)),
       "-3, -123, 6, 3, 7, 8, \"2024-01-31 23:59:59 +0000 UTC\"\n"},
      {api::Key{}, "0, 0, 0, 0, 0, 0, \"0001-01-01 00:00:00 +0000 UTC\"\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, Row(c.key));
}

// Runs List with standard output sent to a temporary file; its text.
std::string ListOutput() {
  char path[] = "/tmp/inventory_test.XXXXXX";
  int file = ::mkstemp(path);
  if (file < 0) return "mkstemp failed";
  // Text still buffered in stdio would otherwise be flushed into the temporary file later and mix
  // with the listing.
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  // EXPECT, as ASSERT cannot be used in a function that returns a value, and standard output must
  // be restored either way.
  EXPECT_TRUE(List().has_value());
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string out;
  // Descriptor 1 shares its file offset with `file`, so List leaves it at the end and it has to be
  // rewound before reading.
  char buf[512];
  ::lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(file, buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(file);
  ::unlink(path);
  return out;
}

TEST(List, HeadingThenRowsInOrder) {
  cmd::Keys = {MakeKey(2, 5, api::V6, 1, 0, 1, {}),
               MakeKey(1, 5, api::V4, 2, 3, 4, base::FromCivil(1993, 1, 1))};
  std::string out = ListOutput();
  cmd::Keys.clear();
  EXPECT_EQ(std::string(kHeading) +
                "2, 5, 6, 1, 0, 1, \"0001-01-01 00:00:00 +0000 UTC\"\n"
                "1, 5, 4, 2, 3, 4, \"1993-01-01 00:00:00 +0000 UTC\"\n",
            out);
}

// The heading as the operator reads it; the other tests take it from
// kHeading.
TEST(List, NoKeysIsHeadingOnly) {
  cmd::Keys.clear();
  EXPECT_EQ("Number, SGC, Version, Type, KRN, KEN, Basedate\n", ListOutput());
}

TEST(List, StopsAtTheFirstFailedWrite) {
  cmd::Keys = {MakeKey(2, 5, api::V6, 1, 0, 1, {}),
               MakeKey(1, 5, api::V4, 2, 3, 4, base::FromCivil(1993, 1, 1))};
  // Every write to /dev/full fails with ENOSPC, so the heading is the first write to fail.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(full, STDOUT_FILENO);
  testing::internal::CaptureStderr();
  base::Result<void> listed = List();
  std::string log = testing::internal::GetCapturedStderr();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(full);
  cmd::Keys.clear();
  // Asserted only after the descriptors are restored: a failed ASSERT leaves the test at once.
  ASSERT_FALSE(listed);
  EXPECT_EQ(base::ErrorKind::Logged, listed.error().kind);
  // One entry: the rows after the heading were not tried.
  ASSERT_GT(log.size(), 20u);
  // The first 20 characters of the entry are not compared; the length test above keeps substr from
  // throwing.
  EXPECT_EQ(
      "failed to write the key listing: write standard output: No space left "
      "on device\n",
      log.substr(20));
}

}  // namespace
}  // namespace inventory
