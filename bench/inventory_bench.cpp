// The key listing's hot path in-process, so a slower exchange shows without
// the outside kit: one key's reply taken apart and listed (no system calls),
// one query round trip, and a whole read of a module of S slots of K keys,
// both over a socketpair whose far end a thread answers with canned frames.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "api/key.hpp"
#include "inventory/inventory.hpp"
#include "sts6/cmd/attribute.hpp"
#include "sts6/cmd/key.hpp"
#include "sts6/cmd/key_internal.hpp"
#include "sts6/frame.hpp"
#include "sts6/link_internal.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/query.hpp"

namespace {

// A successful reply text: the code, status 00, the fields and six
// trailing characters that no reader examines.
std::string okReply(std::string_view code, std::string_view body) {
  return fmt::format("{}00{}~0000\r", code, body);
}

// The attribute list of key `k`, shaped like a real module's.
std::string attributes(std::int32_t k) {
  return fmt::format(
      "PACT20240131T235959Z;BDT{:04}{:02}{:02}T{:02}{:02}{:02}Z;CLM100.5;"
      "DKG{};IUT20301231T000000Z;KEN{};KRN{};KSLkmc;KTC{};SGC{};ULM0;X;Y",
      1993 + k % 37, 1 + k % 12, 1 + k % 28, k % 24, k * 7 % 60, k * 13 % 60,
      k % 2 == 0 ? "04" : "02", k % 256, k % 9 + 1, k % 3 + 1,
      100000 + k * 7919 % 900000);
}

// The module's end of a socketpair: answers every command frame until the
// tool's end closes. Slot i is "S<i>" with the keys i*K+1 to i*K+K.
void serveModule(int fd, int slots, int keys) {
  std::string in;
  char buf[4096];
  for (;;) {
    while (in.size() < 2 ||
           in.size() < 2 + (static_cast<unsigned char>(in[0]) * 256u +
                            static_cast<unsigned char>(in[1]))) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t len = static_cast<unsigned char>(in[0]) * 256u +
                            static_cast<unsigned char>(in[1]);
    const std::string text = in.substr(8, len - 6 - 5);  // No CRC, no CR.
    in.erase(0, 2 + len);
    const std::string_view code = std::string_view(text).substr(0, 5);
    std::string body;
    if (code == "SM?GL") {
      for (int i = 0; i < slots; ++i)
        body += fmt::format("{}PS{}", i ? "~" : "", i);
    } else if (code == "SM?KQ") {
      const int slot = std::stoi(text.substr(7));
      body = "ACTIVE~Pkmc~P~P~P~P";
      for (int j = 0; j < keys; ++j)
        body += fmt::format("~N{}", slot * keys + j + 1);
    } else {
      body = attributes(std::stoi(text.substr(6)));
    }
    const std::string frame = sts6::Frame(okReply(code, body));
    if (::write(fd, frame.data(), frame.size()) !=
        static_cast<ssize_t>(frame.size())) {
      return;
    }
  }
}

// The process's link over a socketpair for the life of one benchmark.
struct Module {
  Module(int slots, int keys) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      std::abort();
    sts6::link = sts6::openLink(sts6::Mode::kNetwork, fds[0]);
    peer = std::thread(serveModule, fds[1], slots, keys);
    far = fds[1];
  }
  ~Module() {
    ::shutdown(sts6::link.server, SHUT_RDWR);
    peer.join();
    ::close(sts6::link.server);
    ::close(far);
    sts6::link = sts6::Link{};
  }
  std::thread peer;
  int far = -1;
};

// One key's attribute reply read as the listing reads it, and its row.
void BM_KeyReplyToRow(benchmark::State& state) {
  const std::string cmd = "SM?GAN7~";
  const std::string reply = okReply("SM?GA", attributes(7));
  for (auto _ : state) {
    sts6::Reply r = sts6::ParseReply(cmd, reply);
    api::Key k =
        cmd::ParseAttributes(7, std::string_view(r.res.Body[0]).substr(1));
    benchmark::DoNotOptimize(inventory::Row(k));
  }
}
BENCHMARK(BM_KeyReplyToRow);

// The command side alone: the field, the command text and its frame.
void BM_KeyCommandFrame(benchmark::State& state) {
  std::int32_t key = 0;
  for (auto _ : state) {
    std::string cmd = sts6::FormatCommand("SM?GA%s~", {sts6::PrInt(++key)});
    benchmark::DoNotOptimize(sts6::NetFrame(cmd));
  }
}
BENCHMARK(BM_KeyCommandFrame);

// One key query over the socketpair: command out, reply in, key read.
void BM_ReadKey(benchmark::State& state) {
  Module module(1, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cmd::ReadKey(1));
  }
}
BENCHMARK(BM_ReadKey);

// A whole read, 1 + S + S*K round trips, then every row.
void BM_ReadAllKeys(benchmark::State& state) {
  const int slots = static_cast<int>(state.range(0));
  const int keys = static_cast<int>(state.range(1));
  Module module(slots, keys);
  for (auto _ : state) {
    base::Result<std::vector<api::Key>> all = cmd::readAllKeys();
    if (!all) std::abort();
    for (const api::Key& k : *all)
      benchmark::DoNotOptimize(inventory::Row(k));
  }
  state.SetItemsProcessed(state.iterations() * (1 + slots + slots * keys));
}
BENCHMARK(BM_ReadAllKeys)->Args({10, 10})->Args({10, 100});

}  // namespace

BENCHMARK_MAIN();
