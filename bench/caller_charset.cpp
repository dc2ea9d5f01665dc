// The cost of speaking UTF-8 to a caller: the turn of an ANSI screen's code
// page 437 bytes into UTF-8, as the driver does for every byte it queues
// for such a caller, beside a plain copy of the same bytes (what a code
// page 437 caller costs) measured in the same run. The goal: at least
// 50 MiB/s, a 1 MB screen file in 20 ms, far beyond what any caller's link
// carries, so that the turn never holds a screen up.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/fossil_charset.h"

namespace {

// Lines like the door's screens: colours, box and shade characters, text.
std::string ScreenBytes() {
  std::string bytes;
  for (int line = 0; bytes.size() < (256u << 10); ++line) {
    bytes += "\x1b[1;3" + std::to_string(line % 8) + ";44m\xBA ";
    for (int i = 0; i < 6; ++i) bytes += "\xB0\xB1\xB2 Subscription ";
    bytes += "\xC9\xCD\xCD\xCD\xBB\r\n";
  }
  return bytes;
}

void BM_TurnIntoUtf8(benchmark::State& state) {
  const std::string bytes = ScreenBytes();
  std::vector<uint8_t> out(bytes.size() * platform::Utf8OutputEncoder::kMaxExpansion);
  platform::Utf8OutputEncoder encoder;
  for (auto _ : state) {
    const size_t n =
        encoder.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

void BM_CopyAsTheyAre(benchmark::State& state) {
  const std::string bytes = ScreenBytes();
  std::vector<uint8_t> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_TurnIntoUtf8);
BENCHMARK(BM_CopyAsTheyAre);
BENCHMARK_MAIN();
