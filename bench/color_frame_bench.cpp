// The ways to turn a 1080p video frame (FFmpeg's test pattern) from sRGB into Display P3, each
// against LittleCMS's own 8-bit transform of the same frame on one thread, measured in the same
// run right after it. `ratio` is our time / LittleCMS's (lower is faster):
//
// BM_LittleCmsBands:   the same transform in bands on the colour manager's workers (photos).
// BM_TablePortable:    the 3D table, portable kernel, one thread.
// BM_TableAvx2:        the 3D table, AVX2 kernel, one thread.
// BM_TableBands:       the 3D table in bands on the colour manager's workers (video frames).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <string>

#include "engine/media/color.hpp"
#include "engine/media/color_manager.hpp"
#include "engine/media/color_table.hpp"
#include "media_peers.hpp"
#include "runs.hpp"

namespace {

using namespace korvel;
using bench::Clock;
namespace color = media::color;

struct Fixture {
  std::vector<uint8_t> frame;
  std::string display = color::space_icc(color::Space::DisplayP3).value();
  color::Profile srgb = color::space_profile(color::Space::Srgb);
  cmsHPROFILE p3 = cmsOpenProfileFromMem(display.data(), cmsUInt32Number(display.size()));
  cmsHTRANSFORM exact =
      cmsCreateTransform(srgb.get(), TYPE_RGB_8, p3, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::unique_ptr<color::Table3d> table;
  color::ColorManager colours{
      color::State{color::DefaultProfile::builtin(color::Space::Srgb), display, true, true}};

  Fixture() {
    const std::string raw =
        bench::run_peer("ffmpeg",
                        {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v",
                         "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                        true);
    frame.assign(raw.begin(), raw.end());
    if (frame.size() != size_t{1920} * 1080 * 3) throw std::runtime_error("no frame from ffmpeg");
    cmsHTRANSFORM dbl = cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, p3, TYPE_RGB_DBL,
                                           INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    table = std::make_unique<color::Table3d>([dbl](double* rgb, size_t count) {
      cmsDoTransform(dbl, rgb, rgb, cmsUInt32Number(count));
    });
    cmsDeleteTransform(dbl);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

template <typename Convert>
void run(benchmark::State& state, Convert convert) {
  auto& f = fixture();
  const uint64_t pixels = f.frame.size() / 3;
  media::Image work{1920, 1080, media::PixelLayout::Rgb8, {}};
  double ours = 0, peer = 0;
  for (auto _ : state) {
    work.pixels = f.frame;
    auto t0 = Clock::now();
    convert(f, work);
    const double s = bench::seconds_since(t0);
    benchmark::DoNotOptimize(work.pixels.data());
    state.SetIterationTime(s);
    ours += s;
    work.pixels = f.frame;
    t0 = Clock::now();
    cmsDoTransform(f.exact, work.pixels.data(), work.pixels.data(), cmsUInt32Number(pixels));
    peer += bench::seconds_since(t0);
    benchmark::DoNotOptimize(work.pixels.data());
  }
  state.counters["ms"] = ours / double(state.iterations()) * 1e3;
  state.counters["lcms_ms"] = peer / double(state.iterations()) * 1e3;
  state.counters["ratio"] = ours / peer;
  state.SetLabel(bench::loadavg());
}

void BM_LittleCmsBands(benchmark::State& state) {
  run(state, [](Fixture& f, media::Image& img) {
    f.colours.to_display(img, std::nullopt, color::Space::Srgb, true, color::Method::Exact);
  });
}
void BM_TablePortable(benchmark::State& state) {
  run(state, [](Fixture& f, media::Image& img) {
    f.table->apply(img.pixels.data(), img.pixels.size() / 3, color::Table3d::Kernel::Portable);
  });
}
void BM_TableAvx2(benchmark::State& state) {
  run(state, [](Fixture& f, media::Image& img) {
    f.table->apply(img.pixels.data(), img.pixels.size() / 3, color::Table3d::Kernel::Avx2);
  });
}
void BM_TableBands(benchmark::State& state) {
  run(state, [](Fixture& f, media::Image& img) {
    f.colours.to_display(img, std::nullopt, color::Space::Srgb, true, color::Method::Table);
  });
}
BENCHMARK(BM_LittleCmsBands)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(50));
BENCHMARK(BM_TablePortable)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(50));
BENCHMARK(BM_TableAvx2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(50));
BENCHMARK(BM_TableBands)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(50));

}  // namespace

BENCHMARK_MAIN();
