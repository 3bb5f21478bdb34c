// The transfer window following an ingest, against the engine that feeds it, in one run.
//
// A card of 20,000 tiny files (KORVEL_BENCH_FILES to change) is ingested for real to two folders
// with the default verification (each copy read back), and every event the engine sends is
// recorded with the run's duration: the engine's event rate. The recording is then replayed, as
// fast as the run thread can send it, through the transfer window's controller (channel, event
// pump, refresh after every event) with its real view shown offscreen, until the window shows
// the end. Reported: `events_per_s` (replayed events / replay time; target at least 5,000),
// `engine_events_per_s` and `ratio` (replay rate / engine rate; target at least 1: the window
// keeps up with the engine). KORVEL_BENCH_DIR picks the folder for the card and the copies
// (default: the temporary folder); both are deleted at the end. Memory: `window_mb`, the growth of
// the process's resident memory from before the window is made to its highest while the replay
// runs (its rows, cells and the view), and `kb_per_file`, that growth per planned file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ingest/ingest_progress.hpp"
#include "desktop/ingest/progress_ui.hpp"
#include "engine/ingest/run.hpp"
#include "media_peers.hpp"
#include "runs.hpp"
#include "support/quick_engine.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using bench::Clock;

size_t file_count() {
  return bench::env_count("KORVEL_BENCH_FILES", 20'000);
}

// A card of `count` files of a few dozen bytes in camera folders of 9,999 files, and the plan
// that copies it to two folders.
ingest::IngestRequest make_card(const bench::Scratch& dir, size_t count) {
  ingest::IngestRequest r;
  r.source = dir / "card";
  r.source_name = "Card";
  r.dest_names = {"Primary", "Backup"};
  r.plan.roots = {dir / "primary", dir / "backup"};
  for (size_t i = 0; i < count; ++i) {
    const fs::path folder = r.source / "DCIM" / fmt::format("{}CANON", 100 + i / 9999);
    fs::create_directories(folder);
    camera::SourceFile f;
    f.stem = fmt::format("IMG_{:05}", i);
    f.ext = "CR3";
    f.path = folder / (f.stem + ".CR3");
    const std::string bytes = fmt::format("frame {} of a card made for the benchmark\n", i);
    std::ofstream(f.path, std::ios::binary) << bytes;
    f.size = bytes.size();
    f.modified = {1700000000, 0};
    f.kind = i % 10 == 9 ? MediaKind::Video : MediaKind::Raw;
    for (size_t d = 0; d < 2; ++d) {
      const fs::path target = r.plan.roots[d] / folder.filename();
      (d == 0 ? r.plan.primary : r.plan.backup)
          .push_back({f, target / (f.stem + ".CR3"), target / (f.stem + ".xmp"), false});
    }
  }
  return r;
}

struct Recording {
  std::vector<ingest::IngestEvent> events;
  ingest::IngestSummary summary;
  double seconds = 0;
};

// The real run, its events kept in order.
Recording record(const ingest::IngestRequest& r) {
  // Each run copies into empty destination folders (a run never makes its destination folder).
  for (const fs::path& root : r.plan.roots) {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ingest::RunOptions options;
  options.source = r.source;
  options.source_name = r.source_name;
  options.dest_names = r.dest_names;
  options.verification = r.settings.verification;
  std::atomic<bool> cancel{false};
  Recording rec;
  rec.events.reserve(r.plan.primary.size() * 4);
  const auto t0 = Clock::now();
  rec.summary =
      ingest::run::run(r.plan, options, std::nullopt, nullptr, cancel,
                       [&](ingest::IngestEvent e) { rec.events.push_back(std::move(e)); });
  rec.seconds = bench::seconds_since(t0);
  return rec;
}

// The process's resident memory now, in bytes.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// The recording through the transfer window's controller and view; the seconds from the start
// of the replay to the window's end. `grown`: the highest resident memory seen meanwhile, less
// the resident memory before the window was made.
double replay(const ingest::IngestRequest& r, const Recording& rec, double& grown) {
  const double before = resident_bytes();
  double highest = before;
  auto window = ingest::IngestProgress::create(test::quick_engine());
  if (!window) throw std::runtime_error("cannot create the transfer window");
  window->window()->resize(1100, 760);
  ingest::ProgressUi::Services services;
  services.run = [&rec](const ingest::IngestRequest&, const auto&, auto, const std::atomic<bool>&,
                        const ingest::run::Sink& sink) {
    for (const auto& e : rec.events) sink(e);
    return rec.summary;
  };
  auto ui = ingest::ProgressUi::create(std::move(window), std::move(services));
  ui->begin(r, std::nullopt, nullptr);
  // The first frame of the new rows is drawn before the clock starts.
  QCoreApplication::processEvents();
  const auto t0 = Clock::now();
  while (ui->running()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    highest = std::max(highest, resident_bytes());
  }
  const double seconds = bench::seconds_since(t0);
  highest = std::max(highest, resident_bytes());
  grown = highest - before;
  if (ui->window().result_title() != QStringLiteral("Transfer complete")) {
    throw std::runtime_error("the replay did not end as complete: " +
                             ui->window().result_title().toStdString());
  }
  ui->window().window()->hide();
  return seconds;
}

void BM_IngestEvents(benchmark::State& state) {
  bench::Scratch dir("korvel-events-bench");
  const ingest::IngestRequest r = make_card(dir, file_count());
  double engine_rate = 0, replay_rate = 0, events = 0, grown = 0;
  for (auto _ : state) {
    const Recording rec = record(r);
    double g = 0;
    const double seconds = replay(r, rec, g);
    if (grown == 0) grown = g;  // the first replay, in a process that has not shown one yet
    state.SetIterationTime(seconds);
    events = static_cast<double>(rec.events.size());
    engine_rate += events / rec.seconds;
    replay_rate += events / seconds;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["events"] = events;
  state.counters["engine_events_per_s"] = engine_rate / n;
  state.counters["events_per_s"] = replay_rate / n;
  state.counters["ratio"] = replay_rate / engine_rate;
  state.counters["window_mb"] = grown / 1e6;
  state.counters["kb_per_file"] = grown / 1e3 / static_cast<double>(r.plan.primary.size());
}

}  // namespace

int main(int argc, char** argv) {
  (void)test::quick_engine();
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark(fmt::format("IngestEvents/{}", file_count()).c_str(),
                               BM_IngestEvents)
      ->UseManualTime()
      ->Iterations(korvel::bench::iterations(2))
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
