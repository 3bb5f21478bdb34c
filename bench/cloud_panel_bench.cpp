// The cloud-backup panel's refresh (`UploadsUi::refresh`) with 10,000 queued jobs, against one
// frame of 16 ms: with the panel open on the Remaining list and one job finishing per refresh,
// and with the panel closed (the pill only).
//
// The main window's real view runs offscreen with the panel's list bound to the rows, so the
// refresh pays for the model signals the list reacts to. The queue is a real one without a
// worker; what the worker would change between two refreshes (the first job finished, the next
// one in flight with its bytes, 1,000 finished uploads of the batch) is laid over its snapshot,
// and a new job joins at the end so the queue stays at 10,000. Reported: `frames` (the refresh in
// 16 ms frames; target below 0.5), `jobs`, `rows`; and, as the floor of both, `frames` of the
// copy and release of the queue's snapshot alone, which every refresh starts and ends with.
//
// One second of the main thread's cloud work with the 10,000-job queue: uploading (the panel's two
// 500 ms ticks, each after a job finished and the next one's bytes moved, and half of the trail's
// 2 s tick reads of the queue), and paused (two ticks with nothing changed) through the ticks as
// they are against refreshing at every tick as the panel did before, in the same run. Reported:
// `share` (main-thread seconds per second; targets at most 0.05 uploading, about 0 paused) and,
// paused, `ratio` (tick / refresh). And the memory per queued job (`BM_Memory`).
//
// KORVEL_BENCH_JOBS changes the number of queued jobs.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/wiring/uploads_ui.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/settings/settings.hpp"
#include "runs.hpp"
#include "support/quick_engine.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using namespace korvel;
using cloud::upload::Job;
using cloud::upload::Snapshot;
using cloud::upload::Uploader;

// The queued jobs: 10,000, or KORVEL_BENCH_JOBS.
const size_t kJobs = [] {
  const char* v = std::getenv("KORVEL_BENCH_JOBS");
  return v && *v ? std::stoul(v) : size_t{10'000};
}();
constexpr size_t kFinished = 1'000;  // finished uploads of the batch, kept at this many

QQmlEngine& engine() {
  return test::quick_engine();
}

Job job(size_t n) {
  Job j;
  j.account = "acct-1";
  j.path = fmt::format("/media/shoot/A{:03}/A{:03}C{:05}_230915_R2C4.MP4", n / 500, n / 500, n);
  j.key = fmt::format("shoot/{}", n);
  j.size = 200'000'000 + (n * 7919) % 3'000'000'000ull;
  j.mtime_ms = 1000;
  j.batch = 1;
  return j;
}

// The resident set of the process in bytes.
double rss() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

template <typename F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Panel {
  settings::Settings settings;
  std::unique_ptr<app::AppWindow> window = app::AppWindow::create(engine());
  bridge::CloudState* cloud =
      engine().singletonInstance<bridge::CloudState*>(qmlTypeId("Korvel", 1, 0, "CloudState"));
  std::optional<Uploader> up;
  std::shared_ptr<uploads_ui::UploadsUi> ui;
  std::vector<cloud::upload::Uploaded> finished;
  size_t next = 0;
  uint64_t sent = 0;
  bool moving = true;  // the worker has the first job in flight

  explicit Panel(bool open) {
    settings::CloudAccount a;
    a.id = "acct-1";
    a.provider = settings::Provider::AmazonS3;
    a.bucket = "footage";
    a.connected = true;
    settings.cloud.accounts = {a};
    cloud::upload::Options o;
    o.start_worker = false;
    up = Uploader::start_with(
        std::nullopt, {a}, [](const std::string&) { return fail("none"); }, o);
    std::vector<Job> jobs;
    for (; next < kJobs; ++next) jobs.push_back(job(next));
    for (size_t i = 0; i < kFinished; ++i) {
      const Job j = job(kJobs * 10 + i);
      finished.push_back({j.account, j.path, j.size});
    }
    (void)up->enqueue(std::move(jobs));
    window->window()->resize(1520, 900);
    window->window()->show();
    cloud->set_shown_list(0);
    cloud->set_panel_open(open);
    uploads_ui::UploadsUi::Options opts;
    opts.tick = std::chrono::hours(1);
    opts.snapshot = [this] {
      Snapshot s = up->snapshot();
      s.uploaded = finished;
      if (!s.jobs.empty() && moving) {
        s.jobs.front().active = true;
        s.jobs.front().sent = std::min(sent, s.jobs.front().size);
      }
      return s;
    };
    // The queue's mark with the bytes of the job laid over it in flight, as a lane's would be.
    opts.generation = [this] {
      auto g = up->generation();
      if (moving) g.flights[1] = sent;
      return g;
    };
    ui = *uploads_ui::UploadsUi::create(*window, *up, settings, opts);
    QCoreApplication::processEvents();
  }
  ~Panel() {
    ui.reset();
    cloud->set_panel_open(false);
    window->window()->hide();
  }

  // The worker's work between two refreshes: the first job finished, the next one under way,
  // and one more job queued at the end.
  void advance() {
    const auto snap = up->snapshot();
    const auto& first = snap.jobs.front();
    finished.erase(finished.begin());
    finished.push_back({first.account, *first.path, first.size});
    up->cancel(first.id);
    (void)up->enqueue({job(next++)});
    sent = 16ull * 1024 * 1024 * (next % 7);
  }
};

void run(benchmark::State& state, bool open) {
  Panel p(open);
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    p.advance();
    const auto t0 = std::chrono::steady_clock::now();
    p.ui->refresh();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
    ++n;
    // The view takes the changes in (layout, rendering) outside the measured refresh.
    QCoreApplication::processEvents();
  }
  if (open && p.cloud->rows().rows().size() != static_cast<qsizetype>(kJobs)) {
    state.SkipWithError("the Remaining list does not hold every queued job");
  }
  state.counters["frames"] = total / static_cast<double>(n) / 0.016;
  state.counters["jobs"] = static_cast<double>(p.up->snapshot().jobs.size());
  state.counters["rows"] = static_cast<double>(p.cloud->rows().rows().size());
}

void BM_RefreshOpen(benchmark::State& state) {
  run(state, true);
}
void BM_RefreshClosed(benchmark::State& state) {
  run(state, false);
}

// What every refresh starts and ends with: the copy of the queue (the uploader's snapshot of
// the 10,000 jobs and the 1,000 finished uploads) and its release.
void BM_Snapshot(benchmark::State& state) {
  Panel p(false);
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      Snapshot s = p.up->snapshot();
      s.uploaded = p.finished;
      benchmark::DoNotOptimize(s.jobs.data());
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    total += secs;
    ++n;
  }
  state.counters["frames"] = total / static_cast<double>(n) / 0.016;
}

// What the trail's tick reads of the queue for one batch (its results, its progress) and the
// snapshot of the Ingest window's cloud line it ends with.
void trail_reads(Panel& p) {
  benchmark::DoNotOptimize(p.up->batch_results(1).size());
  benchmark::DoNotOptimize(p.up->batch_progress(1, "acct-1").files.size());
  benchmark::DoNotOptimize(p.up->snapshot().jobs.size());
}

void BM_UploadingSecond(benchmark::State& state) {
  Panel p(true);
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < 2; ++i) {
      p.advance();
      s += timed([&] { p.ui->tick(); });
      QCoreApplication::processEvents();
    }
    s += 0.5 * timed([&] { trail_reads(p); });
    state.SetIterationTime(s);
    total += s;
    ++n;
  }
  state.counters["share"] = total / static_cast<double>(n);
}

// Paused: the ticks as they are (1) against a refresh at every tick (0), in the same run.
void BM_PausedSecond(benchmark::State& state) {
  Panel p(true);
  p.up->pause();
  p.moving = false;
  p.ui->refresh();
  double ticks = 0, refreshes = 0;
  int64_t n = 0;
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < 2; ++i) s += timed([&] { p.ui->tick(); });
    double r = 0;
    for (int i = 0; i < 2; ++i) {
      r += timed([&] { p.ui->refresh(); });
      QCoreApplication::processEvents();
    }
    state.SetIterationTime(state.range(0) == 1 ? s : r);
    ticks += s;
    refreshes += r;
    ++n;
  }
  const double share = (state.range(0) == 1 ? ticks : refreshes) / static_cast<double>(n);
  state.counters["share"] = share;
  state.counters["ratio"] = ticks / refreshes;
}

// The memory of the queue per job (its jobs, the keys' counts, the saver's texts), of the open
// panel per row (the first refresh of the Remaining list, the parts of each row kept), and how far
// the process grows over the first 100 seconds of uploading after that and over the 200 after
// those (bounded: near 0).
void BM_Memory(benchmark::State& state) {
  for (auto _ : state) {
    settings::CloudAccount a;
    a.id = "acct-1";
    a.connected = true;
    cloud::upload::Options o;
    o.start_worker = false;
    const double before = rss();
    auto up = Uploader::start_with(
        std::nullopt, {a}, [](const std::string&) { return fail("none"); }, o);
    std::vector<Job> jobs;
    for (size_t i = 0; i < kJobs; ++i) jobs.push_back(job(i));
    (void)up.enqueue(std::move(jobs));
    const double queued = rss();
    state.counters["queue_bytes_per_job"] = (queued - before) / static_cast<double>(kJobs);

    Panel p(false);
    const double closed = rss();
    p.cloud->set_panel_open(true);
    p.ui->refresh();
    QCoreApplication::processEvents();
    const double open = rss();
    state.counters["panel_bytes_per_row"] = (open - closed) / static_cast<double>(kJobs);
    auto upload_100s = [&p] {
      for (int i = 0; i < 200; ++i) {
        p.advance();
        p.ui->tick();
        QCoreApplication::processEvents();
      }
    };
    upload_100s();
    const double settled = rss();
    state.counters["growth_MiB_first_100s"] = (settled - open) / (1024.0 * 1024.0);
    upload_100s();
    upload_100s();
    state.counters["growth_MiB_next_200s"] = (rss() - settled) / (1024.0 * 1024.0);
    state.SetIterationTime(1);
  }
}

BENCHMARK(BM_RefreshOpen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(2.0));
BENCHMARK(BM_RefreshClosed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(2.0));
BENCHMARK(BM_Snapshot)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(1.0));
BENCHMARK(BM_UploadingSecond)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(2.0));
// A fixed count: a paused tick's time is too small for a minimum time to be reached soon.
BENCHMARK(BM_PausedSecond)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(korvel::bench::iterations(100));
BENCHMARK(BM_Memory)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
