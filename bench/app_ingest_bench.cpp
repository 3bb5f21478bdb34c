// The application's whole ingest from Start against the engine's whole ingest of the same card, in
// one run.
//
// A card of 10,000 copies of one tiny JPEG with its capture date (KORVEL_BENCH_FILES), 100 to a
// camera folder, is ingested through the windows and controllers as start-up wires them
// (startup::Wiring, the function main.cpp calls; offscreen, with its own ExifTool starter, no
// volume list): the card dropped on the Ingest window's Sources and two empty folders on its
// destinations, the survey of the card waited for (the counts and the capture dates read through
// ExifTool, as the window shows them before Start), then Start pressed and the event loop run
// until the transfer window has ended (the contact-sheet tabs it then opens are waited for and
// closed before anything else is timed). Right after it, the engine's whole ingest of the same card
// to the same two folders, emptied again, as run_bench's whole job does it (bench::whole_job:
// `ui::prepare` without ExifTool, then `run::run` with the default verification, the ASC MHL
// lists and the CSV log on this computer), in this process.
//
// Reported, medians over KORVEL_BENCH_REPEATS repeats (default 3): `ratio` = the application's
// time from Start to "Transfer complete" / the engine's (target at most 2); `prepare_ratio` =
// from Start to the program log's "ingest plan" line (the card's preparation) / the engine's
// (target at most 1); `app_s`, `prepare_s`, `engine_s`. KORVEL_BENCH_DIR picks the folder for
// the card and the copies (default: the temporary folder); everything is deleted at the end.
// Needs `exiftool` on PATH.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_wiring.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/wiring/wiring.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/util/log.hpp"
#include "media_peers.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/quick_engine.hpp"
#include "whole_job.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using bench::Clock;
using bench::count_jpegs;
using bench::empty_folder;
using bench::loop_until;

size_t file_count() {
  return bench::env_count("KORVEL_BENCH_FILES", 10'000);
}

// Notes when the program log's "ingest plan" line is written (on the UI thread, by `planned`).
class PlanLineSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::optional<Clock::time_point> take() {
    std::lock_guard lock(this->mutex_);
    return std::exchange(at_, std::nullopt);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (std::string_view(msg.payload.data(), msg.payload.size()).starts_with("ingest plan:"))
      at_ = Clock::now();
  }
  void flush_() override {}

 private:
  std::optional<Clock::time_point> at_;
};

struct Fixture {
  bench::Scratch dir{"korvel-app-ingest"};
  fs::path card = dir / "card", d1 = dir / "Primary", d2 = dir / "Backup";
  size_t files = file_count();
  settings::Settings settings = settings::Settings::defaults();
  std::unique_ptr<startup::Wiring> w;

  Fixture() {
    // The card: one JPEG with its capture date, copied.
    const fs::path seed = dir / "seed.jpg";
    bench::write_seed_jpeg(seed);
    bench::write_card(seed, card, files);
    empty_folder(d1);
    empty_folder(d2);
    // The program log in a file as start-up sets it up (and on standard error).
    if (auto failed = log::init_from_env(dir / "korvel.log"))
      throw std::runtime_error("cannot open the log: " + *failed);
    w = bench::build_wiring(dir / "", settings);
    w->ingest_ui->open();
    ingest::IngestDialog& win = w->ingest_ui->window();
    emit win.drop_on(0, {}, bench::drop_urls(card));
    emit win.drop_on(1, {}, bench::drop_urls(d1));
    emit win.drop_on(2, {}, bench::drop_urls(d2));
  }
  ~Fixture() {
    if (!w) return;
    w->end_run();
    for (QWindow* win : QGuiApplication::topLevelWindows()) win->hide();
  }

  // Start to "Transfer complete"; `prepare`: Start to the "ingest plan" line.
  double app_ingest(PlanLineSink& plan_line, double& prepare) {
    empty_folder(d1);
    empty_folder(d2);
    w->ingest_ui->open();
    bench::wait_surveyed(*w, files);
    ingest::IngestProgress& progress = w->progress_ui->window();
    progress.set_finished(false);
    (void)plan_line.take();
    const auto t0 = Clock::now();
    emit w->ingest_ui->window().start_ingest();
    const bool ended = loop_until([&] { return progress.finished() && !w->progress_ui->running(); },
                                  std::chrono::seconds(1200));
    const double seconds = bench::seconds_since(t0);
    if (!ended) throw std::runtime_error("the transfer did not end");
    const auto planned = plan_line.take();
    if (!planned) throw std::runtime_error("no ingest plan line in the log");
    prepare = std::chrono::duration<double>(*planned - t0).count();
    if (progress.result_title() != QStringLiteral("Transfer complete"))
      throw std::runtime_error("the transfer ended as " + progress.result_title().toStdString() +
                               ": " + progress.result_detail().toStdString());
    if (count_jpegs(d1) != files || count_jpegs(d2) != files)
      throw std::runtime_error("the application did not copy every file to both folders");
    settle();
    return seconds;
  }

  // After "Transfer complete" the application opens the copied folders as contact-sheet tabs
  // (their scan reads every copy through ExifTool): waited for and closed, so that neither the
  // engine's run nor the next repeat shares the machine with them.
  void settle() {
    app::App& a = *w->app;
    const bool loaded = loop_until(
        [&] {
          return std::ranges::none_of(a.projects, [](const app::Project& p) { return p.loading; });
        },
        std::chrono::seconds(600));
    if (!loaded) throw std::runtime_error("the opened tabs did not load");
    while (!a.projects.empty()) a.close_tab(0);
    loop_until([] { return bg::wait_for_jobs(std::chrono::milliseconds(0)) == 0; },
               std::chrono::seconds(600));
  }

  // The engine's whole ingest of the card to the same two folders, as run_bench's whole job.
  double engine_ingest() {
    empty_folder(d1);
    empty_folder(d2);
    const fs::path logs = dir / "engine-logs";
    empty_folder(logs);
    const auto t0 = Clock::now();
    const auto job = bench::whole_job(card, d1, d2, logs);
    const double seconds = bench::seconds_since(t0);
    if (!job) throw std::runtime_error("the engine's preparation failed: " + job.error());
    const auto& dests = job->summary.dests;
    if (dests.size() != 2 || dests[0].copied != files || dests[1].copied != files)
      throw std::runtime_error("the engine did not copy every file to both folders");
    return seconds;
  }
};

void BM_AppIngest(benchmark::State& state) {
  auto plan_line = std::make_shared<PlanLineSink>();
  log::set_extra_sink(plan_line);
  std::vector<double> ratios, prepare_ratios, apps, prepares, engines;
  {
    Fixture f;
    const size_t repeats = std::max<size_t>(1, bench::env_count("KORVEL_BENCH_REPEATS", 3));
    for (auto _ : state) {
      for (size_t i = 0; i < repeats; ++i) {
        double p = 0;
        const double a = f.app_ingest(*plan_line, p);
        const double e = f.engine_ingest();
        ratios.push_back(a / e);
        prepare_ratios.push_back(p / e);
        apps.push_back(a);
        prepares.push_back(p);
        engines.push_back(e);
      }
      state.SetIterationTime(bench::median(apps));
    }
    state.counters["files"] = static_cast<double>(f.files);
  }
  log::set_extra_sink(nullptr);
  state.counters["ratio"] = bench::median(ratios);
  state.counters["prepare_ratio"] = bench::median(prepare_ratios);
  state.counters["app_s"] = bench::median(apps);
  state.counters["prepare_s"] = bench::median(prepares);
  state.counters["engine_s"] = bench::median(engines);
  state.SetLabel(bench::loadavg());
}

}  // namespace

int main(int argc, char** argv) {
  QQmlEngine& engine = test::quick_engine();
  dialogs::set_engine(&engine);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark(fmt::format("AppIngest/{}", file_count()).c_str(), BM_AppIngest)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
