// A card's preparation at Start against the engine's whole ingest of the same card, in one run.
//
// A card of 10,000 tiny JPEGs (KORVEL_BENCH_FILES) in 100 camera folders, each with its capture
// date, is surveyed once as the Ingest window does before Start (the clock facts of every file
// through the warm ExifTool pool). Each repeat then times `ui::prepare` with the survey's facts
// handed over (`PrepareInput::known`, as Start does), the same preparation without them (every
// capture date read again), and the engine's whole ingest of the prepared plan to two folders with
// the default verification. Reported: `ratio` = preparation with the survey / engine (target at
// most 1), `again_ratio` = preparation reading every date again / engine, and the median times.
// KORVEL_BENCH_DIR picks the folder (default: the temporary folder); it is deleted at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/camera/scan.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/run.hpp"
#include "engine/metadata/exiftool.hpp"
#include "runs.hpp"
#include "support/metadata_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Fixture {
  fs::path top, card, d1, d2;
  std::shared_ptr<metadata::ExifTool> pool;
  std::shared_ptr<const ingest::KnownClocks> known;
  size_t files = 0;

  Fixture() {
    const char* base = std::getenv("KORVEL_BENCH_DIR");
    std::string tmpl =
        (fs::path(base && *base ? base : fs::temp_directory_path().c_str()) / "korvel-prep-XXXXXX")
            .string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    top = tmpl;
    card = top / "card";
    d1 = top / "d1";
    d2 = top / "d2";
    const char* n = std::getenv("KORVEL_BENCH_FILES");
    files = n && *n ? std::stoul(n) : 10000;
    auto started = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
    if (!started) throw std::runtime_error(started.error().text());
    pool = *started;
    const fs::path seed = top / "seed.jpg";
    test::write_tiny_jpeg(seed, 32, 24);
    if (!pool->write(seed, {{"EXIF:DateTimeOriginal", "2026:05:17 10:00:00"}, {"EXIF:Model", "X"}},
                     false))
      throw std::runtime_error("cannot write the seed JPEG");
    for (size_t i = 0; i < files; ++i) {
      const fs::path folder = card / "DCIM" / fmt::format("{}TEST", 100 + i / 100);
      fs::create_directories(folder);
      fs::copy_file(seed, folder / fmt::format("IMG_{:04}.JPG", i % 100 + 1));
    }
    // The survey before Start.
    auto scanned = camera::scan(card, camera::Selection::all());
    if (!scanned) throw std::runtime_error(scanned.error().text());
    auto facts = ingest::read_clock_whole(ingest::exiftool_sources(pool), scanned->files);
    if (!facts || facts->size() != files) throw std::runtime_error("the survey read no dates");
    known = std::make_shared<const ingest::KnownClocks>(
        ingest::KnownClocks{std::move(scanned->files), std::move(*facts)});
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  ingest::ui::PrepareInput input(bool with_survey) const {
    ingest::ui::PrepareInput in;
    in.source = card;
    in.source_token = "card";
    in.primary = d1;
    in.settings.dest_backup = d2;
    in.exiftool = pool;
    if (with_survey) in.known = known;
    return in;
  }
};

void BM_PrepareAgainstIngest(benchmark::State& state) {
  Fixture f;
  std::vector<double> ratios, again, prep, prep_again, engine;
  for (auto _ : state) {
    for (const fs::path& d : {f.d1, f.d2}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    auto t0 = Clock::now();
    auto prepared = ingest::ui::prepare(f.input(true));
    const double p = seconds_since(t0);
    t0 = Clock::now();
    auto prepared_again = ingest::ui::prepare(f.input(false));
    const double pa = seconds_since(t0);
    if (!prepared || !prepared_again || prepared->plan.primary.size() != f.files)
      throw std::runtime_error("the preparation failed");

    ingest::RunOptions options;
    options.source = f.card;
    options.source_name = "card";
    options.dest_names = {"d1", "d2"};
    options.verification = f.input(true).settings.verification;
    std::atomic<bool> cancel{false};
    t0 = Clock::now();
    const auto summary = ingest::run::run(prepared->plan, options, std::nullopt, nullptr, cancel,
                                          [](ingest::IngestEvent) {});
    const double e = seconds_since(t0);
    if (summary.dests.size() != 2 || summary.dests[0].copied != f.files)
      throw std::runtime_error("the ingest did not copy every file");
    state.SetIterationTime(p);
    ratios.push_back(p / e);
    again.push_back(pa / e);
    prep.push_back(p);
    prep_again.push_back(pa);
    engine.push_back(e);
  }
  state.counters["ratio"] = median(ratios);
  state.counters["again_ratio"] = median(again);
  state.counters["prepare_s"] = median(prep);
  state.counters["prepare_again_s"] = median(prep_again);
  state.counters["engine_s"] = median(engine);
  state.counters["files"] = static_cast<double>(f.files);
}
BENCHMARK(BM_PrepareAgainstIngest)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(korvel::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
