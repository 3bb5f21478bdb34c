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

#include <malloc.h>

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

size_t folder_file_count() {
  return bench::env_count("KORVEL_BENCH_FOLDER_FILES", 40'000);
}

// Notes when the program log's "ingest plan" line is written (on the UI thread, by `planned`).
// The bytes the process's heap holds in use now (every arena, and the chunks mapped apart):
// what is kept, not the pages the allocator has not given back.
double resident_bytes() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// Notes when the program log's "ingest plan" line is written (on the UI thread, by `planned`),
// and the heap in use then.
class PlanLineSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::optional<Clock::time_point> take() {
    std::lock_guard lock(this->mutex_);
    return std::exchange(at_, std::nullopt);
  }
  double resident() {
    std::lock_guard lock(this->mutex_);
    return resident_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (std::string_view(msg.payload.data(), msg.payload.size()).starts_with("ingest plan:")) {
      at_ = Clock::now();
      resident_ = resident_bytes();
    }
  }
  void flush_() override {}

 private:
  std::optional<Clock::time_point> at_;
  double resident_ = 0;
};

// Whether a copy (a JPEG under its own name: the copies are written under a temporary one) has
// landed anywhere below `root`.
bool has_copy(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".JPG" && it->is_regular_file(ec)) return true;
  }
  return false;
}

// The times of one ingest with Start pressed the moment the card's count shows.
struct AtOnce {
  double first = 0;             // Start to the first copy on the Primary
  double end = 0;               // Start to "Transfer complete"
  double prepare = 0;           // Start to the "ingest plan" line
  double per_file = 0;          // heap in use grown from Start to the plan, per planned file
  double running_per_file = 0;  // the same at the first copy (the transfer window filled)
  bool early = false;           // the survey had not read the card's capture dates at Start
};

struct Fixture {
  bench::Scratch dir{"korvel-app-ingest"};
  fs::path card = dir / "card", d1 = dir / "Primary", d2 = dir / "Backup";
  fs::path other = dir / "other";  // an empty source, chosen between repeats
  size_t files = file_count();
  settings::Settings settings = settings::Settings::defaults();
  std::unique_ptr<startup::Wiring> w;

  // `folder_files`: a card of that many files in one camera folder instead.
  explicit Fixture(size_t folder_files = 0) {
    // The card: one JPEG with its capture date, copied.
    const fs::path seed = dir / "seed.jpg";
    bench::write_seed_jpeg(seed);
    if (folder_files > 0) {
      files = folder_files;
      const fs::path folder = card / "DCIM" / "100TEST";
      fs::create_directories(folder);
      for (size_t i = 0; i < files; ++i)
        fs::copy_file(seed, folder / fmt::format("IMG_{:05}.JPG", i + 1));
    } else {
      bench::write_card(seed, card, files);
    }
    empty_folder(d1);
    empty_folder(d2);
    empty_folder(other);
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

  // Start pressed the moment the window shows the card's count (the card chosen afresh, so that
  // its survey has just begun), to "Transfer complete".
  AtOnce at_once(PlanLineSink& plan_line) {
    empty_folder(d1);
    empty_folder(d2);
    w->ingest_ui->open();
    ingest::IngestDialog& win = w->ingest_ui->window();
    ingest::IngestUi& ui = *w->ingest_ui;
    emit win.drop_on(0, {}, bench::drop_urls(other));
    loop_until([&] { return ui.survey().survey && ui.survey().survey->scanned.empty(); },
               std::chrono::seconds(60));
    emit win.drop_on(0, {}, bench::drop_urls(card));
    const bool counted = loop_until(
        [&] {
          const auto& s = ui.survey().survey;
          return s && s->scanned.size() == files && !win.busy() && !w->progress_ui->running();
        },
        std::chrono::seconds(600));
    if (!counted) throw std::runtime_error("the Ingest window did not count the card");
    const bool early = !ui.clocks_read() && !ui.survey().survey->known;
    ingest::IngestProgress& progress = w->progress_ui->window();
    progress.set_finished(false);
    (void)plan_line.take();
    AtOnce out;
    const double rss0 = resident_bytes();
    const auto t0 = Clock::now();
    emit win.start_ingest();
    const bool copied = loop_until([&] { return has_copy(d1); }, std::chrono::seconds(1200));
    out.first = bench::seconds_since(t0);
    out.running_per_file = (resident_bytes() - rss0) / static_cast<double>(files);
    if (!copied) throw std::runtime_error("no copy landed on the Primary");
    const bool ended = loop_until([&] { return progress.finished() && !w->progress_ui->running(); },
                                  std::chrono::seconds(1200));
    out.end = bench::seconds_since(t0);
    if (!ended) throw std::runtime_error("the transfer did not end");
    const auto planned = plan_line.take();
    if (!planned) throw std::runtime_error("no ingest plan line in the log");
    out.prepare = std::chrono::duration<double>(*planned - t0).count();
    out.per_file = (plan_line.resident() - rss0) / static_cast<double>(files);
    if (progress.result_title() != QStringLiteral("Transfer complete"))
      throw std::runtime_error("the transfer ended as " + progress.result_title().toStdString() +
                               ": " + progress.result_detail().toStdString());
    if (count_jpegs(d1) != files || count_jpegs(d2) != files)
      throw std::runtime_error("the application did not copy every file to both folders");
    out.early = early;
    settle();
    return out;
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

// Start pressed the moment the card's count shows, against the engine's whole ingest of the same
// card right after.
void BM_AppIngestAtOnce(benchmark::State& state) {
  auto plan_line = std::make_shared<PlanLineSink>();
  log::set_extra_sink(plan_line);
  std::vector<double> first_ratios, end_ratios, firsts, ends, prepares, engines, per_file, running;
  double early = 0;
  {
    Fixture f;
    const size_t repeats = std::max<size_t>(1, bench::env_count("KORVEL_BENCH_REPEATS", 3));
    for (auto _ : state) {
      for (size_t i = 0; i < repeats; ++i) {
        const AtOnce a = f.at_once(*plan_line);
        const double e = f.engine_ingest();
        first_ratios.push_back(a.first / e);
        end_ratios.push_back(a.end / e);
        firsts.push_back(a.first);
        ends.push_back(a.end);
        prepares.push_back(a.prepare);
        engines.push_back(e);
        per_file.push_back(a.per_file);
        running.push_back(a.running_per_file);
        early += a.early ? 1 : 0;
      }
      state.SetIterationTime(bench::median(ends));
    }
    state.counters["files"] = static_cast<double>(f.files);
  }
  log::set_extra_sink(nullptr);
  state.counters["first_ratio"] = bench::median(first_ratios);
  state.counters["end_ratio"] = bench::median(end_ratios);
  state.counters["first_s"] = bench::median(firsts);
  state.counters["end_s"] = bench::median(ends);
  state.counters["prepare_s"] = bench::median(prepares);
  state.counters["engine_s"] = bench::median(engines);
  state.counters["bytes_per_file"] = bench::median(per_file);
  state.counters["running_bytes_per_file"] = bench::median(running);
  state.counters["started_early"] = early / static_cast<double>(firsts.size());
  state.SetLabel(bench::loadavg());
}

// A card of one camera folder of 40,000 files, Start pressed the moment its count shows.
void BM_AppIngestOneFolder(benchmark::State& state) {
  auto plan_line = std::make_shared<PlanLineSink>();
  log::set_extra_sink(plan_line);
  std::vector<double> firsts, ends, prepares, per_file, running;
  {
    Fixture f(folder_file_count());
    const size_t repeats = std::max<size_t>(1, bench::env_count("KORVEL_BENCH_REPEATS", 3));
    for (auto _ : state) {
      for (size_t i = 0; i < repeats; ++i) {
        const AtOnce a = f.at_once(*plan_line);
        firsts.push_back(a.first);
        ends.push_back(a.end);
        prepares.push_back(a.prepare);
        per_file.push_back(a.per_file);
        running.push_back(a.running_per_file);
      }
      state.SetIterationTime(bench::median(firsts));
    }
    state.counters["files"] = static_cast<double>(f.files);
  }
  log::set_extra_sink(nullptr);
  state.counters["first_s"] = bench::median(firsts);
  state.counters["end_s"] = bench::median(ends);
  state.counters["prepare_s"] = bench::median(prepares);
  state.counters["bytes_per_file"] = bench::median(per_file);
  state.counters["running_bytes_per_file"] = bench::median(running);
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
  benchmark::RegisterBenchmark(fmt::format("AppIngestAtOnce/{}", file_count()).c_str(),
                               BM_AppIngestAtOnce)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark(fmt::format("AppIngestOneFolder/{}", folder_file_count()).c_str(),
                               BM_AppIngestOneFolder)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
