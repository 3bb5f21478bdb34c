// The Ingest window's transfer preview with clock data at 5,000, 20,000 and 50,000 files, against
// one pass of the planner's folder naming (`plan::dest_dirs`) over the same files with the same
// shifted capture times: the floor of a preview that names every file's folder. The preview runs
// on the UI thread at every change, so it must stay within one frame (16 ms).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "desktop/ingest/ingest_preview.hpp"
#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "runs.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::MediaKind;
using korvel::camera::SourceFile;
namespace ingest = korvel::ingest;
namespace clock = korvel::ingest::clock;
namespace plan = korvel::ingest::plan;

// A card of `n` files from three cameras and a recorder: photos, clips and recordings, each with
// a model and a capture time, checked once as the clock survey does.
struct Card {
  std::optional<clock::Survey> survey;
  ingest::ui::PreviewInput input;
  plan::IngestOptions options;
  plan::Captures captures;

  explicit Card(int n) {
    clock::Survey s;
    const char* models[] = {"X-T5", "ILME-FX3", "HERO11 Black", "F6"};
    for (int i = 0; i < n; ++i) {
      SourceFile f;
      const int cam = i % 4;
      const MediaKind kind = cam == 0   ? MediaKind::Jpeg
                             : cam == 3 ? MediaKind::Audio
                                        : MediaKind::Video;
      const char* ext = cam == 0 ? "JPG" : cam == 3 ? "WAV" : "MP4";
      f.folder = fmt::format("DCIM/{}", 100 + cam);
      f.stem = fmt::format("F{:06}", i);
      f.ext = ext;
      f.path = fs::path("/media/user/CARD") / f.folder / fmt::format("{}.{}", f.stem, ext);
      f.kind = kind;
      f.size = 5'000'000 + static_cast<uint64_t>(i);
      f.modified = {1715940000 + i, 0};
      ingest::ClockInfo info;
      info.model = models[cam];
      info.captured = *ingest::clock::make_time(
          2024, 5, 17, static_cast<unsigned>(8 + i / 3600 % 10), static_cast<unsigned>(i / 60 % 60),
          static_cast<unsigned>(i % 60));
      s.facts.emplace(f.path, info);
      s.scanned.push_back(std::move(f));
    }
    s.devices = clock::check(s.scanned, s.facts, *ingest::clock::make_time(2024, 5, 18, 12, 0, 0));
    survey = std::move(s);

    auto& in = input;
    in.source =
        ingest::ui::PreviewSource{"/media/user/CARD", "/media/user/CARD", "CARD", "CARD", true};
    in.survey = &survey;
    in.clocks_read = true;
    if (!survey->devices.empty()) in.shifts[survey->devices.front().key] = 3600;
    in.primary = fs::path("/media/user/RAID/Projects/Feature");
    in.has_primary = true;
    in.dest_name = "Feature";
    in.counts = {n / 4, n / 2, n / 4};

    options.primary = *in.primary;
    options.templates = in.window.templates;
    options.source = "CARD";
    for (const auto& [path, info] : survey->facts) options.models.emplace(path, *info.model);
    captures =
        clock::apply(survey->scanned, survey->facts, survey->devices, in.shifts).capture_times;
  }
};

Card& card(int n) {
  static std::map<int, Card> cards;
  auto it = cards.find(n);
  if (it == cards.end()) {
    it = cards.emplace(n, Card(n)).first;
    it->second.input.survey = &it->second.survey;  // the survey where it now lives
  }
  return it->second;
}

std::map<int, double> g_dest_dirs_ms;

void BM_DestDirs(benchmark::State& state) {
  Card& c = card(static_cast<int>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto dirs = plan::dest_dirs(c.survey->scanned, c.captures, c.options);
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took / 1000);
    total += took;
    if (!dirs) state.SkipWithError("naming failed");
    benchmark::DoNotOptimize(dirs);
  }
  g_dest_dirs_ms[static_cast<int>(state.range(0))] =
      total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DestDirs)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(korvel::bench::min_time(0.5));

// `named`: the folders are named again each time (the project was edited); otherwise the cache
// of the previous preview serves (a media type or filter was switched).
void preview_bench(benchmark::State& state, bool named) {
  const int n = static_cast<int>(state.range(0));
  Card& c = card(n);
  ingest::ui::PreviewCache cache;
  c.input.cache = &cache;
  (void)ingest::ui::preview(c.input);
  double total = 0;
  for (auto _ : state) {
    if (named) cache.valid = false;
    const auto start = std::chrono::steady_clock::now();
    auto p = ingest::ui::preview(c.input);
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took / 1000);
    total += took;
    if (p.rows.size() != 3) state.SkipWithError("preview without its rows");
    benchmark::DoNotOptimize(p);
  }
  c.input.cache = nullptr;
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["frames"] = mean / 16.0;
  if (g_dest_dirs_ms[n] > 0) state.counters["ratio_to_dest_dirs"] = mean / g_dest_dirs_ms[n];
}

void BM_PreviewSwitched(benchmark::State& state) {
  preview_bench(state, false);
}
void BM_PreviewNamed(benchmark::State& state) {
  preview_bench(state, true);
}
BENCHMARK(BM_PreviewSwitched)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(korvel::bench::min_time(0.5));
BENCHMARK(BM_PreviewNamed)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(korvel::bench::min_time(0.5));

}  // namespace

BENCHMARK_MAIN();
