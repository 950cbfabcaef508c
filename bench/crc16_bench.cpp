// Throughput of the command checksum over command sizes the tools send:
// a short query, a key line, and the largest command a network frame holds.
#include <string>

#include <benchmark/benchmark.h>

#include "crc16/crc16.hpp"

static void BM_ChecksumSTS(benchmark::State& state) {
  const std::string data(static_cast<std::size_t>(state.range(0)), 'A');
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc16::ChecksumSTS(data));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChecksumSTS)->Arg(5)->Arg(200)->Arg(65524);
