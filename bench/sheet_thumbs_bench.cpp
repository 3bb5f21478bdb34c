// The first screen of a contact sheet: a folder of 2,000 files (KORVEL_BENCH_FILES; large JPEGs
// and one clip in twenty), the thumbnails of its first screen (KORVEL_BENCH_SCREEN cells, default
// 48) through the four "thumbs-{}" workers until every one has arrived, against
// `thumbs::load_preview` of the same files on four threads alone (the decoding the workers cannot
// avoid), measured right after. `BM_EmptyCache` starts each iteration with an empty disk cache
// (target ratio at most 1.3); `BM_WarmCache` reads the entries the first request wrote (target at
// most 0.3).
//
// KORVEL_BENCH_DIR picks the folder (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/preview.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/sheet/thumb_loader.hpp"
#include "media_peers.hpp"
#include "runs.hpp"

namespace {

using namespace korvel;
using bench::Clock;
namespace fs = std::filesystem;

size_t env_count(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<size_t>(std::stoul(v)) : fallback;
}

struct Fixture {
  bench::Scratch dir{"korvel-sheet-bench"};
  std::vector<fs::path> files;
  size_t screen = env_count("KORVEL_BENCH_SCREEN", 48);

  Fixture() {
    const size_t n = env_count("KORVEL_BENCH_FILES", 2000);
    const fs::path photo = dir / "src.jpg", clip = dir / "src.mp4";
    bench::run_peer("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=6000x4000",
                               "-frames:v", "1", "-q:v", "2", photo.string()});
    bench::run_peer(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=3",
                   "-pix_fmt", "yuv420p", clip.string()});
    fs::create_directories(dir / "folder");
    for (size_t i = 0; i < n; ++i) {
      const bool video = i % 20 == 7;
      const fs::path to = dir / "folder" /
                          (std::string(video ? "C" : "IMG_") + std::to_string(10000 + i) +
                           (video ? ".MP4" : ".JPG"));
      fs::copy_file(video ? clip : photo, to);
      files.push_back(to);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double peer_seconds(const Fixture& f) {
  std::atomic<size_t> next{0};
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < f.screen; i = next++) {
        auto d = media::thumbs::load_preview(f.files[i], std::nullopt, 1, nullptr,
                                             media::thumbs::thumb_size);
        if (!d) throw std::runtime_error(d.error().text());
        benchmark::DoNotOptimize(d->image.pixels.data());
      }
    });
  }
  for (auto& t : threads) t.join();
  return bench::seconds_since(t0);
}

double first_screen(const Fixture& f, const std::shared_ptr<media::ThumbCache>& cache) {
  auto results = std::make_shared<Channel<sheet::ThumbResult>>();
  sheet::ThumbDeps deps{cache, nullptr, {}};
  deps.exiftool.mark_failed();
  auto loader = sheet::ThumbLoader::create(
      deps, [results](sheet::ThumbResult r) { return results->send(r); });
  if (!loader) throw std::runtime_error(loader.error().text());
  const auto t0 = Clock::now();
  const uint64_t g = loader->next_generation();
  for (size_t i = 0; i < f.screen; ++i) {
    sheet::ThumbJob job;
    job.path = f.files[i];
    job.generation = g;
    job.bundle = i;
    loader->send(std::move(job));
  }
  for (size_t got = 0; got < f.screen; ++got) {
    auto r = results->recv();
    if (!r || !r->image) throw std::runtime_error("a thumbnail failed");
  }
  return bench::seconds_since(t0);
}

void run(benchmark::State& state, bool warm) {
  auto& f = fixture();
  const fs::path cache_dir = f.dir / "cache";
  auto cache = std::make_shared<media::ThumbCache>(
      cache_dir, media::CacheLimits{uint64_t{4} << 30, 0, std::nullopt});
  if (warm) (void)first_screen(f, cache);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    if (!warm) (void)cache->clear();
    const double s = first_screen(f, cache);
    state.SetIterationTime(s);
    ours += s;
    peer += peer_seconds(f);
  }
  state.counters["ratio"] = ours / peer;
}

void BM_EmptyCache(benchmark::State& state) {
  run(state, false);
}
void BM_WarmCache(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_EmptyCache)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(5));
BENCHMARK(BM_WarmCache)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
