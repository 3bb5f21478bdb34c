// Audio peaks of a long recording against SoX reading the same file, in one run.
//
// A 1-hour 48 kHz 16-bit stereo WAV (about 690 MB, written here) is read once so that it sits in
// the page cache, then scanned with `audio::scan` as the loupe's lanes do (4096 bins per channel,
// the whole file, `BM_Lanes`, target ratio at most 1.0) and as the contact sheet does (512 bins,
// sampled because the file is larger than 256 MiB, `BM_Sheet`, target at most 0.05). The peer,
// measured right after each scan: `sox <file> -n stat`, which reads every sample.
//
// KORVEL_BENCH_DIR picks the folder for the file (default: the temporary folder);
// KORVEL_BENCH_SECONDS changes its length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/media/audio_peaks.hpp"
#include "media_peers.hpp"
#include "runs.hpp"

namespace {

using namespace korvel;
using bench::Clock;

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}

struct Fixture {
  bench::Scratch dir{"korvel-peaks-bench"};
  bench::fs::path wav = dir / "TAKE_001.WAV";

  Fixture() {
    const char* env = std::getenv("KORVEL_BENCH_SECONDS");
    const uint64_t seconds = env ? std::stoull(env) : 3600;
    const uint64_t frames = seconds * 48000, bytes = frames * 4;
    std::string head = "RIFF";
    put32(head, static_cast<uint32_t>(36 + bytes));
    head += "WAVEfmt ";
    put32(head, 16);
    put16(head, 1);
    put16(head, 2);
    put32(head, 48000);
    put32(head, 48000 * 4);
    put16(head, 4);
    put16(head, 16);
    head += "data";
    put32(head, static_cast<uint32_t>(bytes));
    std::ofstream out(wav, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    // A second of a slowly swelling tone, repeated.
    std::vector<int16_t> second(48000 * 2);
    for (size_t i = 0; i < 48000; ++i) {
      const double v = std::sin(2 * M_PI * 440 * double(i) / 48000) * (0.2 + 0.6 * i / 48000.0);
      second[2 * i] = static_cast<int16_t>(v * 32767);
      second[2 * i + 1] = static_cast<int16_t>(v * 16000);
    }
    for (uint64_t s = 0; s < seconds; ++s)
      out.write(reinterpret_cast<const char*>(second.data()),
                static_cast<std::streamsize>(second.size() * 2));
    out.close();
    // Warm the page cache.
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size()))) {
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run(benchmark::State& state, size_t bins, uint64_t size_limit, uint64_t probe,
         bool per_channel) {
  auto& f = fixture();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto rows = media::audio::scan(f.wav, bins, size_limit, probe, per_channel);
    if (!rows) throw std::runtime_error(rows.error().text());
    benchmark::DoNotOptimize(rows->data());
    const double s = bench::seconds_since(t0);
    state.SetIterationTime(s);
    ours += s;
    t0 = Clock::now();
    bench::run_peer("sox", {f.wav.string(), "-n", "stat"});
    peer += bench::seconds_since(t0);
  }
  state.counters["ratio"] = ours / peer;
}

void BM_Lanes(benchmark::State& state) {
  run(state, 4096, uint64_t{1} << 30, 1024, true);
}
void BM_Sheet(benchmark::State& state) {
  run(state, 512, uint64_t{256} << 20, 4096, false);
}
BENCHMARK(BM_Lanes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(3));
BENCHMARK(BM_Sheet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
