// The cost of speaking UTF-8 to a caller: the turn of an ANSI screen's code
// page 437 bytes into UTF-8, as the driver does for every byte it queues
// for such a caller, beside a plain copy of the same bytes (what a code
// page 437 caller costs).
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"
#include "platform/linux/fossil_charset.h"

namespace {

constexpr const char* kTitle = "UTF-8 for a caller who asks for it";
constexpr const char* kMethod =
    "In this program's process: the driver's code page 437 to UTF-8 encoder turns 256 KiB of screen bytes "
    "(colour codes, box and shade characters, text) 64 times in a row, and the time is taken per MiB of "
    "input; baseline: memcpy of the same bytes, the same number of times, in the same run. 7 runs of each, "
    "alternating. The door binary is not started: the encoder is the whole of the cost, and a display's "
    "figure for a UTF-8 caller would hide it under the link's.";
constexpr const char* kGoals =
    "at most 20 ms per MiB (at least 50 MiB/s, a 1 MB screen file in 20 ms, far beyond what any caller's link "
    "carries), so that the turn never holds a screen up.";

constexpr int kRuns = 7;
constexpr int kTurns = 64;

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

// Times the turns of one side; ms per MiB of input.
template <typename Turn>
double MsPerMiB(const std::string& bytes, Turn turn) {
  const bench::Clock::time_point start = bench::Clock::now();
  for (int i = 0; i < kTurns; ++i) turn();
  const double ms = bench::Milliseconds(bench::Clock::now() - start);
  return ms / (static_cast<double>(bytes.size()) * kTurns / (1 << 20));
}

}  // namespace

int main(int argc, char** argv) {
  bench::Describe(kTitle, kMethod, kGoals);
  const std::string bytes = ScreenBytes();
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  std::vector<uint8_t> out(bytes.size() * platform::Utf8OutputEncoder::kMaxExpansion);
  platform::Utf8OutputEncoder encoder;
  size_t written = 0;
  bench::Figure f = bench::Figure::Of("turn_into_utf8", "Code page 437 to UTF-8", "ms/MiB")
                        .Beside("memcpy of the same bytes", {})
                        .Aim(bench::Goal::AtMost, 20, "at most 20 ms/MiB");
  for (int run = 0; run < kRuns; ++run) {
    f.samples.push_back(MsPerMiB(bytes, [&] {
      written = encoder.Encode(in, bytes.size(), out.data());
      benchmark::DoNotOptimize(written);
      benchmark::ClobberMemory();
    }));
    f.baselineSamples.push_back(MsPerMiB(bytes, [&] {
      std::memcpy(out.data(), in, bytes.size());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }));
  }
  bench::Publish(f);
  return bench::RunPublished(argc, argv);
}
