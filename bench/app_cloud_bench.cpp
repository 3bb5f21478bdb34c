// The application's main thread and memory with a long cloud backup queue beside a contact-sheet
// tab of the same photos, as a user has them after an ingest with a cloud Backup.
//
// The windows and controllers are built as start-up wires them (startup::Wiring, offscreen, with
// its own ExifTool starter, no volume list), its one cloud account on the local S3 server of the
// integration tests (s3rver behind the signature check, on loopback) with its key in a private
// Secret Service. The queue is paused in the Cloud backup panel, which stays open on its Remaining
// list; a card of KORVEL_BENCH_FILES tiny JPEGs (default 10,000) is ingested from the Ingest
// window's Start to a Primary folder with the account as the Backup, and the contact-sheet tab the
// end opens on the copies is waited for: the transfer window, its transfer-log trail, the panel
// and the tab then all follow the queue of 10,000 uploads. Then, on the main (UI) thread:
//
// - `paused_share`: its processor seconds per second over 10 s with the queue paused (target
//   about 0).
// - `uploading_share`: the same over 10 s after Resume, while the queue uploads
//   (`uploaded_per_s` files a second; target at most 0.05).
// - `pause_ms`, `resume_ms`: one press of the panel's Pause and Resume, from the press to the
//   return of its handler, with the queue of 10,000 (`_100k`: of 100,000).
// - `bytes_per_job`: the growth of the resident set (after `malloc_trim`), from just before to just
//   after KORVEL_BENCH_MORE jobs (default 90,000: the copies again under other keys, in the
//   ingest's batch, as one ingest of 100,000 files) join the paused queue of the application, the
//   panel open on them, over their number (target at most 2 KiB).
// - `cancel_all_ms_100k`: the press of "Stop backup" in Cancel all's confirmation with 100,000
//   jobs queued, to the return of its handler; `cancel_answer_ms`: the longest any event waited
//   for the main thread from the press until two trail ticks after the queue emptied (the
//   dialog's continuation, which cancels, the panel, the transfer window and the trail's looks at
//   the 100,000 ends; a 5 ms probe timer's lateness; target at most 100 ms), against
//   `idle_answer_ms` (the same over 1 s just before, the queue paused and idle:
//   `cancel_answer_vs_idle`) and `pause_ms_100k` (`cancel_answer_vs_pause`); `cancel_done_s`:
//   until the queue is empty; `cancel_main_share`: the main thread's
//   processor seconds per second meanwhile; `rss_mb_before_cancel`, `rss_mb_after_cancel`,
//   `rss_cancel_growth`: the resident set (after `malloc_trim`) at the press and once the cancel's
//   file is written, two trail ticks after the queue emptied, and their ratio;
//   `rss_mb_peak_cancel`, `rss_cancel_peak_growth`: the resident set's peak from the press until
//   then (VmHWM, started over at the press), and its ratio to the set at the press;
//   `file_mb_cancelled`: uploads.json's largest size meanwhile, with the ends of the batch's
//   cancelled jobs (what a quit then leaves); `ends_forgotten_s`: from the press until the file is
//   below 0.1 MB (the batch's transfer log took the ends); `file_mb_after`: the file after the quit
//   (`quit_ms`: its time).
//
// KORVEL_BENCH_SECONDS sets the span of each share (default 10). KORVEL_BENCH_DIR picks the folder;
// everything is deleted at the end. Needs `exiftool` on PATH, node with the S3 server's modules
// (scripts/test-peers) and gnome-keyring.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <time.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_wiring.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/wiring/wiring.hpp"
#include "engine/cloud/secret.hpp"
#include "engine/cloud/uploader_inner.hpp"
#include "engine/util/log.hpp"
#include "media_peers.hpp"
#include "support/quick_engine.hpp"
#include "support/s3_peer.hpp"
#include "support/secret_service.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using bench::Clock;
using bench::loop_until;

size_t file_count() {
  return bench::env_count("KORVEL_BENCH_FILES", 10'000);
}
size_t more_count() {
  return bench::env_count("KORVEL_BENCH_MORE", 90'000);
}
// The span of each measurement of the main thread's share.
std::chrono::seconds span() {
  return std::chrono::seconds(bench::env_count("KORVEL_BENCH_SECONDS", 10));
}

// The resident set in bytes, after the allocator gave back what it could.
double rss_bytes() {
  ::malloc_trim(0);
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024.0;
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

// The resident set's peak since the last `reset_peak` (or the start), in bytes.
double peak_bytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024.0;
  throw std::runtime_error("no VmHWM in /proc/self/status");
}
// Starts the peak over at the resident set of now.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// This thread's processor time in seconds.
double thread_cpu_s() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The event loop run for `span`; the main thread's processor seconds per second meanwhile.
double share_over(std::chrono::milliseconds span) {
  const double cpu0 = thread_cpu_s();
  const auto t0 = Clock::now();
  const auto end = t0 + span;
  loop_until([&] { return Clock::now() >= end; }, std::chrono::seconds(600));
  return (thread_cpu_s() - cpu0) / bench::seconds_since(t0);
}

// Milliseconds that `f` took.
template <typename F>
double ms_of(F f) {
  const auto t0 = Clock::now();
  f();
  return bench::seconds_since(t0) * 1000.0;
}

// The event loop run with a probe every 5 ms until `done` (at most 600 s; at least 1 s): the
// longest a probe waited past its time, in ms, which is the longest any event (a click, a key)
// waited for the window's thread meanwhile.
template <typename Done>
double longest_answer_ms(Done done) {
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(5);
  auto last = Clock::now();
  double longest = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count() - 5);
    last = now;
  });
  probe.start();
  const auto t0 = Clock::now();
  loop_until(
      [&] {
        const bool finished = done();  // looked at every turn: it may note what it sees
        return finished && Clock::now() - t0 >= std::chrono::seconds(1);
      },
      std::chrono::seconds(600));
  probe.stop();
  return std::max(longest, 0.0);
}

struct Fixture {
  // The Secret Service first: libsecret keeps the bus it first connects to.
  std::optional<test::SecretServiceSession> keyring = start_keyring();
  std::optional<test::S3Peer> peer = start_peer();
  bench::Scratch dir{"korvel-app-cloud"};
  fs::path card = dir / "card", d1 = dir / "Primary";
  size_t files = file_count();
  settings::Settings settings = settings::Settings::defaults();
  settings::CloudAccount account;
  std::unique_ptr<startup::Wiring> w;
  bridge::CloudState* panel = nullptr;

  static std::optional<test::SecretServiceSession> start_keyring() {
    std::string why;
    auto s = test::SecretServiceSession::start(&why);
    if (!s) throw std::runtime_error("cannot start the Secret Service: " + why);
    return s;
  }
  static std::optional<test::S3Peer> start_peer() {
    std::string why;
    auto p = test::S3Peer::start({}, &why);
    if (!p) throw std::runtime_error("cannot start the local S3 server: " + why);
    return p;
  }

  Fixture() {
    const fs::path seed = dir / "seed.jpg";
    bench::write_seed_jpeg(seed);
    bench::write_card(seed, card, files);
    bench::empty_folder(d1);
    if (auto failed = log::init_from_env(dir / "korvel.log"))
      throw std::runtime_error("cannot open the log: " + *failed);
    account = test::s3_account(peer->endpoint(), peer->options().key_id);
    account.connected = true;
    account.path = "bench";
    settings.cloud.accounts = {account};
    if (!cloud::set_secret(account.id, peer->options().secret))
      throw std::runtime_error("cannot store the account's key");
    w = bench::build_wiring(dir / "", settings);
    panel = bridge::global<bridge::CloudState>(w->engine, "CloudState");
    if (!panel) throw std::runtime_error("no CloudState");
    panel->set_panel_open(true);
    panel->set_shown_list(0);
  }
  ~Fixture() { quit(); }

  void quit() {
    if (!w) return;
    w->end_run();
    for (QWindow* win : QGuiApplication::topLevelWindows()) win->hide();
    w.reset();
  }

  // The files queued (a transfer log is none), read under the queue's lock alone.
  size_t queued() {
    auto& in = *w->uploader->inner();
    std::lock_guard lock(in.jobs_mu);
    return static_cast<size_t>(
        std::count_if(in.jobs.begin(), in.jobs.end(), [](const auto& j) { return !j.log; }));
  }

  // The card ingested to the Primary with the account as the Backup, until the transfer window
  // ended and the tab on the copies has loaded.
  void ingest() {
    ingest::IngestUi& ui = *w->ingest_ui;
    ui.open();
    emit ui.window().drop_on(0, {}, bench::drop_urls(card));
    emit ui.window().drop_on(1, {}, bench::drop_urls(d1));
    ui.set_backup_cloud(account.id);
    bench::wait_surveyed(*w, files);
    ingest::IngestProgress& progress = w->progress_ui->window();
    progress.set_finished(false);
    emit ui.window().start_ingest();
    if (!loop_until([&] { return progress.finished() && !w->progress_ui->running(); },
                    std::chrono::seconds(1200)))
      throw std::runtime_error("the transfer did not end");
    if (bench::count_jpegs(d1) != files)
      throw std::runtime_error("the application did not copy every file");
    app::App& a = *w->app;
    const bool loaded = loop_until(
        [&] { return a.projects.size() == 1 && !a.projects.front().loading && queued() == files; },
        std::chrono::seconds(1200));
    if (!loaded)
      throw std::runtime_error(
          fmt::format("no tab on the copies, or {} of {} uploads queued", queued(), files));
  }

  // The ingest's batch (its uploads' batch number in the queue); 0 before the ingest queued any.
  uint64_t ingest_batch() {
    auto& in = *w->uploader->inner();
    std::lock_guard lock(in.jobs_mu);
    for (const auto& j : in.jobs)
      if (!j.log && j.batch != 0) return j.batch;
    return 0;
  }

  // `more` jobs for the copies again, under other keys, queued as the hand-over queues them, in
  // `batch` (as one ingest of that many files: their ends are kept for the batch's transfer log).
  void queue_more(size_t more, uint64_t batch = 0) {
    std::vector<fs::path> copies;
    for (const auto& e : fs::recursive_directory_iterator(d1))
      if (e.is_regular_file() && e.path().extension() == ".JPG") copies.push_back(e.path());
    std::vector<cloud::upload::Job> jobs;
    jobs.reserve(more);
    for (size_t i = 0; i < more; ++i) {
      const fs::path& p = copies[i % copies.size()];
      auto job = cloud::upload::Job::for_file(
          account.id, p,
          fmt::format("bench/more-{}/{}/{}", i / copies.size(), p.parent_path().filename().string(),
                      p.filename().string()),
          std::nullopt);
      if (!job) throw std::runtime_error(job.error().text());
      job->batch = batch;
      jobs.push_back(std::move(*job));
    }
    if (auto queued = w->uploader->enqueue(std::move(jobs)); !queued)
      throw std::runtime_error(queued.error().text());
  }
};

void measure(benchmark::State& state) {
  {
    Fixture f;
    const auto t0 = Clock::now();
    emit f.panel->pause();
    f.ingest();
    state.counters["jobs"] = static_cast<double>(f.queued());

    state.counters["paused_share"] = share_over(span());

    state.counters["resume_ms"] = ms_of([&] { emit f.panel->resume(); });
    const size_t before = f.queued();
    const auto up0 = Clock::now();
    state.counters["uploading_share"] = share_over(span());
    state.counters["uploaded_per_s"] =
        static_cast<double>(before - f.queued()) / bench::seconds_since(up0);
    state.counters["pause_ms"] = ms_of([&] { emit f.panel->pause(); });

    // Taken right before the jobs join (the uploads' ends of the span above are in it already).
    const double rss_10k = rss_bytes();
    const size_t jobs_10k = f.queued();
    const uint64_t batch = f.ingest_batch();
    f.queue_more(more_count(), batch);
    // Two panel ticks, so that the panel holds its rows of the longer queue.
    share_over(std::chrono::milliseconds(1200));
    const size_t jobs_100k = f.queued();
    // Shown in KiB ("k" = 1024 bytes), the unit of its target.
    state.counters["bytes_per_job"] =
        benchmark::Counter((rss_bytes() - rss_10k) / static_cast<double>(jobs_100k - jobs_10k),
                           benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["jobs_100k"] = static_cast<double>(jobs_100k);
    state.counters["resume_ms_100k"] = ms_of([&] { emit f.panel->resume(); });
    share_over(std::chrono::milliseconds(1200));
    state.counters["pause_ms_100k"] = ms_of([&] { emit f.panel->pause(); });

    // At the tests' small sizes the queue can empty while it ran: Cancel all is timed on a
    // paused queue that holds jobs (the same keys again; none goes up before the cancel).
    if (f.queued() == 0) f.queue_more(more_count(), batch);
    // The longest the window makes an event wait over 1 s, the paused queue of 100,000 idle: the
    // peer of the same figure over the cancel.
    state.counters["idle_answer_ms"] = longest_answer_ms([] { return true; });
    emit f.panel->cancel_all();
    QObject* box = dialogs::current_dialog();
    if (!box) throw std::runtime_error("Cancel all asked nothing");
    const double rss_before = rss_bytes();
    reset_peak();
    const double cpu0 = thread_cpu_s();
    const auto c0 = Clock::now();
    bool pressed = false;
    state.counters["cancel_all_ms_100k"] =
        ms_of([&] { pressed = test::press_box_button(box, QStringLiteral("Stop backup")); });
    if (!pressed) throw std::runtime_error("no Stop backup button");
    // From the press on (the dialog's continuation, which cancels, runs as an event after it):
    // the window's longest wait until the queue is empty and two trail ticks have passed.
    // uploads.json's largest size meanwhile: what a quit then leaves (the batch's cancelled ends
    // kept until its transfer log holds them).
    const fs::path file = f.dir / "cfg" / "uploads.json";
    auto file_mb = [&] {
      std::error_code ec;
      const auto size = fs::file_size(file, ec);
      return ec ? 0.0 : static_cast<double>(size) / 1e6;
    };
    double file_peak = 0;
    std::optional<Clock::time_point> emptied;
    double cpu_emptied = 0;
    state.counters["cancel_answer_ms"] = longest_answer_ms([&] {
      file_peak = std::max(file_peak, file_mb());
      if (!emptied && f.queued() == 0) {
        emptied = Clock::now();
        cpu_emptied = thread_cpu_s();
      }
      return emptied && Clock::now() - *emptied > std::chrono::milliseconds(4200);
    });
    if (!emptied) throw std::runtime_error("the queue did not empty");
    const double done_s = std::chrono::duration<double>(*emptied - c0).count();
    state.counters["cancel_done_s"] = done_s;
    state.counters["cancel_main_share"] = (cpu_emptied - cpu0) / std::max(done_s, 1e-3);
    state.counters["cancel_answer_vs_pause"] =
        state.counters["cancel_answer_ms"] / state.counters["pause_ms_100k"];
    state.counters["cancel_answer_vs_idle"] =
        state.counters["cancel_answer_ms"] / std::max(1.0, state.counters["idle_answer_ms"].value);
    f.w->uploader->flush();
    const double rss_peak = peak_bytes();
    const double rss_after = rss_bytes();
    state.counters["rss_mb_peak_cancel"] = rss_peak / 1e6;
    state.counters["rss_cancel_peak_growth"] = rss_peak / rss_before;
    state.counters["rss_mb_before_cancel"] = rss_before / 1e6;
    state.counters["rss_mb_after_cancel"] = rss_after / 1e6;
    state.counters["rss_cancel_growth"] = rss_after / rss_before;
    // The batch's transfer log settles and takes the ends (trail ticks of 2 s): the queue's file
    // stops carrying them.
    state.counters["file_mb_cancelled"] = file_peak;
    loop_until([&] { return file_mb() < 0.1; }, std::chrono::seconds(60));
    state.counters["ends_forgotten_s"] = bench::seconds_since(c0);
    state.counters["quit_ms"] = ms_of([&] { f.quit(); });
    state.counters["file_mb_after"] = file_mb();
    state.SetIterationTime(bench::seconds_since(t0));
  }
  state.SetLabel(bench::loadavg());
}

void BM_CloudQueue(benchmark::State& state) {
  for (auto _ : state) {
    try {
      measure(state);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QQmlEngine& engine = test::quick_engine();
  dialogs::set_engine(&engine);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark(fmt::format("CloudQueue/{}", file_count()).c_str(), BM_CloudQueue)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
