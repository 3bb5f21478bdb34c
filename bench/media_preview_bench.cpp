// The contact-sheet thumbnail of a RAW file against ExifTool and djpeg, in one run.
//
// A 24-megapixel JPEG (6000 × 4000) with a 480 × 320 thumbnail written by ExifTool, saved as
// .nef, is loaded with `thumbs::load_preview` and fitted into 480 × 480 (`thumbs::fit_thumbnail`):
// once at the location the folder scan remembers (`BM_KnownLocation`, target ratio at most 0.2),
// once asking the warm ExifTool pool for it (`BM_WarmPool`, target at most 0.5). The peer,
// measured right after each load: `exiftool -b -ThumbnailImage` of the file (ExifTool writes no
// PreviewImage into a JPEG; a real RAW file would take -PreviewImage) piped into `djpeg`.
//
// KORVEL_BENCH_DIR picks the folder for the file (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/media/preview.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/media/thumbs_preview.hpp"
#include "engine/metadata/exiftool.hpp"
#include "media_peers.hpp"

namespace {

using namespace korvel;
using bench::Clock;
namespace thumbs = media::thumbs;

struct Fixture {
  bench::Scratch dir{"korvel-preview-bench"};
  bench::fs::path nef = dir / "DSC_0001.NEF";
  std::shared_ptr<metadata::ExifTool> pool;
  thumbs::PreviewLocation known;

  Fixture() {
    const auto big = dir / "big.jpg", thumb = dir / "thumb.jpg";
    bench::run_peer("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=6000x4000",
                               "-frames:v", "1", "-q:v", "2", big.string()});
    bench::run_peer("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=480x320",
                               "-frames:v", "1", "-q:v", "5", thumb.string()});
    bench::run_peer("exiftool", {"-q", "-overwrite_original", "-ThumbnailImage<=" + thumb.string(),
                                 "--", big.string()});
    bench::fs::rename(big, nef);
    auto started = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
    if (!started) throw std::runtime_error(started.error().text());
    pool = *started;
    auto tags = pool->read({nef}, {"ThumbnailOffset", "ThumbnailLength"});
    if (!tags || !tags->at(0).tags) throw std::runtime_error("cannot read the preview location");
    auto at = thumbs::largest_preview(&*tags->at(0).tags);
    if (!at) throw std::runtime_error("the file has no preview");
    known = *at;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double peer_seconds(const Fixture& f) {
  const auto t0 = Clock::now();
  const std::string jpeg =
      bench::run_peer("exiftool", {"-b", "-ThumbnailImage", "--", f.nef.string()}, true);
  bench::run_peer("djpeg", {}, false, &jpeg);
  return bench::seconds_since(t0);
}

void run(benchmark::State& state, bool known) {
  auto& f = fixture();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto d = thumbs::load_preview(f.nef, known ? std::optional(f.known) : std::nullopt, 1,
                                  known ? nullptr : f.pool.get(), thumbs::thumb_size);
    if (!d) throw std::runtime_error(d.error().text());
    const media::Image fitted = thumbs::fit_thumbnail(std::move(d->image));
    benchmark::DoNotOptimize(fitted.pixels.data());
    const double s = bench::seconds_since(t0);
    state.SetIterationTime(s);
    ours += s;
    peer += peer_seconds(f);
  }
  state.counters["ratio"] = ours / peer;
}

void BM_KnownLocation(benchmark::State& state) {
  run(state, true);
}
void BM_WarmPool(benchmark::State& state) {
  run(state, false);
}
BENCHMARK(BM_KnownLocation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WarmPool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
