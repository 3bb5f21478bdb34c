// A working day's memory: the resident set of the application's process before a contact-sheet
// tab or a transfer is opened and after it is closed, over five of each in one process.
//
// The windows and controllers are built as start-up wires them (startup::Wiring, offscreen, with
// its own ExifTool starter, no volume list). Five times, a folder of KORVEL_BENCH_PHOTOS tiny
// JPEGs with their capture dates (default 20,000) is opened as a tab through the App, its scan
// (the listing, the header times and ExifTool's read) waited for, and the tab closed. Then five
// times, a card of KORVEL_BENCH_FILES such JPEGs (default 10,000), 100 to a camera folder, is
// ingested to two emptied folders from the Ingest window's Start to "Transfer complete", the
// contact-sheet tabs the end opens waited for and closed, and the transfer window closed with
// its Close button. The resident set (VmRSS of /proc/self/status) is read before each open and
// after each close, once the background jobs (the close's give-back of freed memory among them)
// are done and the deferred deletes have run.
//
// Reported: `tab_ratio` and `transfer_ratio` = the largest resident set after a close over the
// one before its open, over cycles 2..5 (target at most 1.10; the first cycle fills the process's
// lasting caches and pools); per cycle `tab_N_before_mb`, `tab_N_after_mb`, `transfer_N_before_mb`
// and `transfer_N_after_mb`. KORVEL_BENCH_DIR picks the folder; everything is deleted at the end.
// Needs `exiftool` on PATH.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_wiring.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/give_back.hpp"
#include "desktop/wiring/wiring.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/util/log.hpp"
#include "media_peers.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/quick_engine.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using bench::Clock;
using bench::count_jpegs;
using bench::empty_folder;
using bench::loop_until;

constexpr size_t cycles = 5;

size_t photo_count() {
  return bench::env_count("KORVEL_BENCH_PHOTOS", 20'000);
}
size_t file_count() {
  return bench::env_count("KORVEL_BENCH_FILES", 10'000);
}

// The process's resident set in MB, from VmRSS in /proc/self/status.
double rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

struct Fixture {
  bench::Scratch dir{"korvel-day-memory"};
  fs::path photos = dir / "photos", card = dir / "card", d1 = dir / "Primary", d2 = dir / "Backup";
  size_t photo_files = photo_count(), files = file_count();
  settings::Settings settings = settings::Settings::defaults();
  std::unique_ptr<startup::Wiring> w;

  Fixture() {
    const fs::path seed = dir / "seed.jpg";
    bench::write_seed_jpeg(seed);
    fs::create_directories(photos);
    for (size_t i = 0; i < photo_files; ++i)
      fs::copy_file(seed, photos / fmt::format("IMG_{:05}.JPG", i + 1));
    bench::write_card(seed, card, files);
    empty_folder(d1);
    empty_folder(d2);
    if (auto failed = log::init_from_env(dir / "korvel.log"))
      throw std::runtime_error("cannot open the log: " + *failed);
    w = bench::build_wiring(dir / "", settings);
  }
  ~Fixture() {
    if (!w) return;
    w->end_run();
    for (QWindow* win : QGuiApplication::topLevelWindows()) win->hide();
  }

  // The opened tabs loaded and closed, the background jobs ended and the deferred deletes run.
  void close_tabs() {
    app::App& a = *w->app;
    const bool loaded = loop_until(
        [&] {
          return std::ranges::none_of(a.projects, [](const app::Project& p) { return p.loading; });
        },
        std::chrono::seconds(1200));
    if (!loaded) throw std::runtime_error("the opened tabs did not load");
    while (!a.projects.empty()) a.close_tab(0);
    quiet();
  }

  static void quiet() {
    loop_until(
        [] {
          return !shell::giving_back_memory() &&
                 bg::wait_for_jobs(std::chrono::milliseconds(0)) == 0;
        },
        std::chrono::seconds(600));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  void tab_cycle() {
    w->app->open_project(photos, false);
    if (w->app->projects.size() != 1) throw std::runtime_error("the folder did not open as a tab");
    const auto& p = w->app->projects.front();
    loop_until([&] { return !p.loading; }, std::chrono::seconds(1200));
    if (p.loading || p.bundles.size() != photo_files)
      throw std::runtime_error(
          fmt::format("the tab shows {} of {} photos", p.bundles.size(), photo_files));
    close_tabs();
  }

  void transfer_cycle() {
    empty_folder(d1);
    empty_folder(d2);
    ingest::IngestUi& ui = *w->ingest_ui;
    ui.open();
    emit ui.window().drop_on(0, {}, bench::drop_urls(card));
    emit ui.window().drop_on(1, {}, bench::drop_urls(d1));
    emit ui.window().drop_on(2, {}, bench::drop_urls(d2));
    bench::wait_surveyed(*w, files);
    ingest::IngestProgress& progress = w->progress_ui->window();
    progress.set_finished(false);
    emit ui.window().start_ingest();
    const bool ended = loop_until([&] { return progress.finished() && !w->progress_ui->running(); },
                                  std::chrono::seconds(1200));
    if (!ended) throw std::runtime_error("the transfer did not end");
    if (progress.result_title() != QStringLiteral("Transfer complete"))
      throw std::runtime_error("the transfer ended as " + progress.result_title().toStdString() +
                               ": " + progress.result_detail().toStdString());
    if (count_jpegs(d1) != files || count_jpegs(d2) != files)
      throw std::runtime_error("the application did not copy every file to both folders");
    close_tabs();
    emit progress.dismiss();
    quiet();
  }
};

// The largest after / before over cycles 2..5.
double worst_ratio(const std::vector<double>& before, const std::vector<double>& after) {
  double worst = 0;
  for (size_t i = 1; i < before.size(); ++i) worst = std::max(worst, after[i] / before[i]);
  return worst;
}

void BM_DayMemory(benchmark::State& state) {
  std::vector<double> tab_before, tab_after, tr_before, tr_after;
  {
    Fixture f;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      for (size_t i = 0; i < cycles; ++i) {
        tab_before.push_back(rss_mb());
        f.tab_cycle();
        tab_after.push_back(rss_mb());
      }
      for (size_t i = 0; i < cycles; ++i) {
        tr_before.push_back(rss_mb());
        f.transfer_cycle();
        tr_after.push_back(rss_mb());
      }
      state.SetIterationTime(bench::seconds_since(t0));
    }
    state.counters["photos"] = static_cast<double>(f.photo_files);
    state.counters["files"] = static_cast<double>(f.files);
  }
  for (size_t i = 0; i < tab_before.size(); ++i) {
    state.counters[fmt::format("tab_{}_before_mb", i + 1)] = tab_before[i];
    state.counters[fmt::format("tab_{}_after_mb", i + 1)] = tab_after[i];
    state.counters[fmt::format("transfer_{}_before_mb", i + 1)] = tr_before[i];
    state.counters[fmt::format("transfer_{}_after_mb", i + 1)] = tr_after[i];
  }
  state.counters["tab_ratio"] = worst_ratio(tab_before, tab_after);
  state.counters["transfer_ratio"] = worst_ratio(tr_before, tr_after);
  state.SetLabel(bench::loadavg());
}

}  // namespace

int main(int argc, char** argv) {
  QQmlEngine& engine = test::quick_engine();
  dialogs::set_engine(&engine);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark(fmt::format("DayMemory/{}/{}", photo_count(), file_count()).c_str(),
                               BM_DayMemory)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
