// The contact-sheet thumbnail of a RAW file against ExifTool and djpeg, in one run.
//
// A 24-megapixel JPEG (6000 × 4000) with a 480 × 320 thumbnail written by ExifTool, saved as
// .nef, is loaded with `thumbs::load_preview` and fitted into 480 × 480 (`thumbs::fit_thumbnail`):
// once at the location the folder scan remembers (`BM_KnownLocation`, target ratio at most 0.2),
// once asking the warm ExifTool pool for it (`BM_WarmPool`, target at most 0.5). The peer,
// measured right after each load: `exiftool -b -ThumbnailImage` of the file (ExifTool writes no
// PreviewImage into a JPEG; a real RAW file would take -PreviewImage) piped into `djpeg`.
//
// BM_LoupePicture: the loupe's picture of a 24-megapixel JPEG (the same pattern with grain, about
// 10 MB like a camera's), made as the loupe's preview loader makes it (`sheet::load`: decoded at
// the smallest DCT scale that covers 2560, each stretch of rows fitted into 2560 × 2560, counted
// and converted from sRGB to a Display P3 display on the workers while the rest decodes), against
// `djpeg` of the whole file, measured right after each load; target ratio at most 1.0.
//
// BM_LoupePictureWholeDecode: the same steps with the JPEG decoded at its full 6000 × 4000 before
// the fit, as the loader once did; for the record.
//
// KORVEL_BENCH_DIR picks the folder for the files (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/media/color_manager.hpp"
#include "engine/media/histogram.hpp"
#include "engine/media/preview.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/media/thumbs_preview.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/sheet/preview_loader.hpp"
#include "engine/util/band_pool.hpp"
#include "media_peers.hpp"
#include "runs.hpp"

namespace {

using namespace korvel;
using bench::Clock;
namespace thumbs = media::thumbs;

struct Fixture {
  bench::Scratch dir{"korvel-preview-bench"};
  bench::fs::path nef = dir / "DSC_0001.NEF";
  bench::fs::path jpg = dir / "DSC_0002.JPG";
  std::shared_ptr<metadata::ExifTool> pool;
  thumbs::PreviewLocation known;

  Fixture() {
    const auto big = dir / "big.jpg", thumb = dir / "thumb.jpg";
    bench::run_peer("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=6000x4000",
                               "-frames:v", "1", "-q:v", "2", big.string()});
    // The loupe's photo: the pattern with grain, about 10 MB like a camera's 24-megapixel JPEG (the
    // plain pattern compresses to a tenth of that and decodes unlike a photo).
    bench::run_peer("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                               "testsrc2=size=6000x4000,noise=alls=24:allf=u", "-frames:v", "1",
                               "-q:v", "2", jpg.string()});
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
// The loupe's picture made by `make` (which returns its pixels), against djpeg of the whole file.
template <typename Make>
void loupe_picture(benchmark::State& state, Make make) {
  auto& f = fixture();
  media::color::ColorManager colours(media::color::State{
      media::color::DefaultProfile::builtin(media::color::Space::Srgb),
      media::color::space_icc(media::color::Space::DisplayP3).value(), true, true});
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(make(f, colours));
    const double s = bench::seconds_since(t0);
    state.SetIterationTime(s);
    ours += s;
    t0 = Clock::now();
    bench::run_peer("djpeg", {f.jpg.string()});
    peer += bench::seconds_since(t0);
  }
  state.counters["ratio"] = ours / peer;
}

void BM_LoupePicture(benchmark::State& state) {
  metadata::ExifToolSlot slot;
  sheet::PreviewJob job;
  BandPool bands(sheet::fit_workers(), "loupe-fit");  // as the preview loader's thread has
  loupe_picture(state, [&](Fixture& f, media::color::ColorManager& colours) {
    job.path = f.jpg;
    const sheet::PreviewResult r = sheet::load(job, &colours, slot, &bands);
    if (!r.preview) throw std::runtime_error("no loupe picture");
    return r.preview->first.pixels.data()[0];
  });
}

void BM_LoupePictureWholeDecode(benchmark::State& state) {
  loupe_picture(state, [](Fixture& f, media::color::ColorManager& colours) {
    auto d = thumbs::load_preview(f.jpg, std::nullopt, 1, nullptr, 0);
    if (!d) throw std::runtime_error(d.error().text());
    media::Image rgb = sheet::fit_preview(std::move(d->image));
    auto paths = media::histogram::paths(media::histogram::count(rgb));
    benchmark::DoNotOptimize(paths);
    colours.to_display(rgb, std::nullopt, std::nullopt, true);
    return rgb.pixels.data()[0];
  });
}

BENCHMARK(BM_KnownLocation)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(20));
BENCHMARK(BM_WarmPool)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(20));
BENCHMARK(BM_LoupePicture)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(10));
BENCHMARK(BM_LoupePictureWholeDecode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
