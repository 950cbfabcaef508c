// smsim's save of a changed module with --state (sim/state.cpp): the whole
// file written, flushed, renamed and the directory flushed. The ledger's
// cap keeps this a few milliseconds: `Save/escaped` is the worst a full
// ledger can be (every byte written as \xNN), `Save/plain` a full ledger
// of printable text, `Save/keys` full slots (64 × 256 keys) with it.
// Run it on the disk smsim's state lives on: TALLY_BENCH_DIR=/var/lib/...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "keyline.hpp"
#include "module.hpp"
#include "state.hpp"

namespace {

sim::Module fullLedger(char c) {
  sim::Module m;
  std::size_t each = sim::kMaxLedgerBytes / sim::kMaxLedger;
  for (std::size_t i = 0; i < sim::kMaxLedger; ++i) {
    m.ledger.emplace_back(each, c);
    m.ledger_bytes += each;
  }
  return m;
}

sim::Module fullSlots() {
  sim::Module m = fullLedger('c');
  for (std::size_t s = 0; s < sim::kMaxSlots; ++s) {
    (void)sim::AddSlot(m, fmt::format("S{}", s), "KMC");
    for (std::size_t k = 0; k < sim::kMaxSlotKeys; ++k) {
      auto key = sim::ParseKeyLine(fmt::format(
          "KID{};ACT20240131T235959Z;BDT20140101T000000Z;CLM0;DKG04;IUT;"
          "KEN255;KRN3;KTC2;SGC600727;ULM0",
          s * sim::kMaxSlotKeys + k));
      if (key) (void)sim::PlaceKey(m, s, *key);
    }
  }
  return m;
}

void save(benchmark::State& state, const sim::Module& m) {
  const char* dir = std::getenv("TALLY_BENCH_DIR");
  std::string tmp =
      std::string(dir != nullptr ? dir : "/tmp") + "/state-bench.XXXXXX";
  if (::mkdtemp(tmp.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  std::string path = tmp + "/sm.state";
  sim::Module opened;
  auto f = sim::StateFile::Open(path, opened);
  if (!f) {
    state.SkipWithError(f.error().Text().c_str());
    return;
  }
  state.counters["file_bytes"] =
      static_cast<double>(sim::FormatState(m).size());
  for (auto _ : state) {
    if (auto failed = f->Save(m)) {
      state.SkipWithError(failed->error.Text().c_str());
      break;
    }
  }
  for (const std::string& p : {path, path + ".lock"})
    std::remove(p.c_str());
  ::rmdir(tmp.c_str());
}

void BM_SaveEscaped(benchmark::State& state) {
  save(state, fullLedger('\x01'));
}
void BM_SavePlain(benchmark::State& state) {
  save(state, fullLedger('c'));
}
void BM_SaveKeys(benchmark::State& state) {
  save(state, fullSlots());
}

BENCHMARK(BM_SaveEscaped)->Name("Save/escaped")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePlain)->Name("Save/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveKeys)->Name("Save/keys")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
