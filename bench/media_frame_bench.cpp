// The contact-sheet frame of a video clip against FFmpeg's own command, in one run.
//
// A 5-second 1080p H.264 clip (FFmpeg's test pattern, x264's default key-frame spacing, so the
// frame at 1 s is decoded forward from the first) is previewed with `thumbs::load_preview`: the
// clip opened at 480 pixels, sought to 1 s and decoded up to that frame. The peer, measured right
// after each load: `ffmpeg -ss 1 -i <clip> -frames:v 1 -vf scale=480:-2 -f null -`. Reported:
// ours / the peer (`ratio`, target at most 1.0).
//
// KORVEL_BENCH_DIR picks the folder for the clip (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/media/preview.hpp"
#include "media_peers.hpp"
#include "runs.hpp"

namespace {

using namespace korvel;
using bench::Clock;

struct Fixture {
  bench::Scratch dir{"korvel-frame-bench"};
  bench::fs::path clip = dir / "C0001.MP4";

  Fixture() {
    bench::run_peer(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=5",
                   "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FrameAtOneSecond(benchmark::State& state) {
  auto& f = fixture();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto d = media::thumbs::load_preview(f.clip, std::nullopt, 1, nullptr);
    if (!d) throw std::runtime_error(d.error().text());
    benchmark::DoNotOptimize(d->image.pixels.data());
    const double s = bench::seconds_since(t0);
    state.SetIterationTime(s);
    ours += s;
    t0 = Clock::now();
    bench::run_peer("ffmpeg", {"-v", "error", "-ss", "1", "-i", f.clip.string(), "-frames:v", "1",
                               "-vf", "scale=480:-2", "-f", "null", "-"});
    peer += bench::seconds_since(t0);
  }
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_FrameAtOneSecond)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(10));

}  // namespace

BENCHMARK_MAIN();
