// An ingest with a cloud account as its only destination, from the Ingest window's Start to the
// transfer window's end, against the local S3 server (s3rver behind AWS's signature check): no
// copy runs, the uploads from the source drive the window, and a file the queue refused and a
// file whose upload was cancelled leave it saying so instead of "Upload complete". A run killed
// while its uploads go on still leaves its account's transfer log, once, after the restart.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/ingest/progress_ui.hpp"
#include "desktop/shell/uploads_view.hpp"
#include "engine/cloud/s3.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/ingest/handover/cloud_log.hpp"
#include "engine/util/xxh64.hpp"
#include "support/camera_fixture.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/quick_engine.hpp"
#include "support/s3_peer.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
using namespace std::chrono_literals;
using cloud::upload::Job;
using cloud::upload::Uploader;
namespace fs = std::filesystem;

namespace {

// The controllers of one run of the program on the settings folder dir/config.
struct Session {
  std::optional<Uploader> up;
  std::shared_ptr<IngestUi> ingest;
  std::shared_ptr<ProgressUi> progress;
};

// Starts the upload queue (held while `paused`) with `account` as the only account and the Ingest
// window's controller; with a `card`, also the transfer window's controller, and Start is pressed
// with the card as the source and the account as the Primary.
void open_session(Session& run, const fs::path& dir, settings::Settings& settings,
                  const settings::CloudAccount& account, const std::string& secret,
                  cloud::upload::Options options, const std::optional<fs::path>& card,
                  bool paused) {
  (void)test::quick_engine();
  settings.cloud.accounts = {account};
  run.up = Uploader::start_with(
      dir / "config/uploads.json", {account},
      [secret](const std::string&) -> Result<std::string> { return secret; }, options);
  if (paused) run.up->pause();
  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<system::volumes::Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  s.quick_check = [](const fs::path&) { return system::health::Quick{}; };
  run.ingest = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, settings,
                                dir / "config/settings.json", metadata::ExifToolSlot(), nullptr,
                                std::move(s));
  run.ingest->set_uploader(*run.up);
  if (!card) return;
  run.progress = ProgressUi::create(std::make_unique<IngestProgress>());
  run.progress->set_uploader(*run.up);
  run.ingest->set_transfer_running([p = run.progress.get()] { return p->running(); });
  run.ingest->set_begin_transfer([p = run.progress.get()](IngestRequest r, auto tpl, auto et) {
    p->begin(std::move(r), std::move(tpl), std::move(et));
  });
  run.ingest->set_source(Source{*card, std::nullopt, std::nullopt});
  run.ingest->set_primary_cloud(account.id);
  if (run.ingest->primary_cloud()) emit run.ingest->window().start_ingest();
}

// The child process of the tests that kill a run: this program started again with
// KORVEL_CLOUD_LOG_CHILD naming a scratch folder. Through the Ingest window's Start it ingests the
// folder's CARD to the account (below the folder KORVEL_CLOUD_LOG_PREFIX of the bucket, "killed"
// when unset) as Primary, then runs the event loop until it is killed. With
// KORVEL_CLOUD_LOG_HOLD set, the event loop stops once the batch's log is kept as pending: the
// uploads go on on their own threads, and no trail tick can write (or give up on) the log before
// the kill. It takes over before the test runner starts.
[[maybe_unused]] const bool kCloudLogChild = [] {
  const char* folder = std::getenv("KORVEL_CLOUD_LOG_CHILD");
  if (!folder) return false;
  settings::CloudAccount account = test::s3_account(std::getenv("KORVEL_CLOUD_LOG_ENDPOINT"),
                                                    std::getenv("KORVEL_CLOUD_LOG_KEY_ID"));
  const char* prefix = std::getenv("KORVEL_CLOUD_LOG_PREFIX");
  account.path = prefix ? prefix : "killed";
  account.connected = true;
  static settings::Settings settings = settings::Settings::defaults();
  static Session run;
  open_session(run, folder, settings, account, std::getenv("KORVEL_CLOUD_LOG_SECRET"), {},
               fs::path(folder) / "CARD", false);
  const bool hold = std::getenv("KORVEL_CLOUD_LOG_HOLD") != nullptr;
  for (;;) {
    if (!hold || run.ingest->pending_trails() == 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}();

class CloudIngestTest : public test::S3PeerTest {
 protected:
  void TearDown() override {
    if (up) up->shut_down();
    if (peer_) peer_->refuse_conditional(false);
  }

  // Runs the event loop until `done`, at most `limit`; `each` sees every turn.
  static bool pump_until(
      const std::function<bool()>& done, const std::function<void()>& each = [] {},
      std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      each();
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  // A session on this test's folder with the server's account below `prefix` as the Primary: the
  // upload queue (held while `paused`), the Ingest window's controller with `card` as its source,
  // and the transfer window.
  void open(const std::string& prefix, const cloud::upload::Options& options,
            const std::optional<fs::path>& card, bool paused) {
    account = S3PeerTest::account();
    account.connected = true;
    account.path = prefix;
    Session run;
    open_session(run, dir.path(), settings, account, peer_->options().secret, options, card,
                 paused);
    up = std::move(run.up);
    ingest = std::move(run.ingest);
    progress = std::move(run.progress);
  }

  // The card most tests copy: two photos, 4,000 and 5,000 bytes.
  fs::path two_photo_card() {
    const fs::path card = dir / "CARD";
    test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
    test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(5000, 'b'));
    return card;
  }

  // The Ingest window and the transfer window on one upload queue (held while `paused`), with
  // the folder `card` as the source and the server's account, below the folder `prefix` of its
  // bucket, as the Primary; Start is pressed and the transfer window followed until it shows the
  // account's card.
  void start(const fs::path& card, const std::string& prefix, bool paused) {
    cloud::upload::Options options;
    options.limits.timeout = 5s;
    open(prefix, options, card, paused);
    ASSERT_TRUE(ingest->primary_cloud().has_value());
    IngestProgress& w = progress->window();
    ASSERT_TRUE(pump_until([&] { return w.cloud_cards().rows().size() == 1; }))
        << ingest->window().message().toStdString();
    // No copy runs: the window shows the uploads at once.
    EXPECT_FALSE(progress->running());
    EXPECT_TRUE(w.finished());
    EXPECT_EQ(w.ingest_phase(), 1);
    EXPECT_EQ(w.drive_cards().rows().size(), 0);
  }

  // Follows the window until the uploads have ended; every title it showed meanwhile.
  std::set<QString> follow() {
    IngestProgress& w = progress->window();
    std::set<QString> titles;
    EXPECT_TRUE(pump_until([&] { return !progress->uploads_pending(); },
                           [&] { titles.insert(w.result_title()); }));
    titles.insert(w.result_title());
    return titles;
  }

  // The keys below the account's folder, the transfer logs left out.
  std::vector<std::string> stored() {
    std::vector<std::string> keys = peer_->keys(account.path + "/");
    std::erase_if(
        keys, [](const std::string& k) { return k.find("/Transfer logs/") != std::string::npos; });
    return keys;
  }

  // This program started again as the child of kCloudLogChild on this test's folder, its account
  // below the folder `prefix` of the server's bucket; nothing, and `error` set, when it cannot
  // start.
  std::optional<test::Child> start_child(const std::string& prefix, std::string* error,
                                         bool hold = false) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"KORVEL_CLOUD_LOG_CHILD", dir.path().string()},
        {"KORVEL_CLOUD_LOG_PREFIX", prefix},
        {"KORVEL_CLOUD_LOG_ENDPOINT", peer_->endpoint()},
        {"KORVEL_CLOUD_LOG_KEY_ID", peer_->options().key_id},
        {"KORVEL_CLOUD_LOG_SECRET", peer_->options().secret}};
    if (hold) env.emplace_back("KORVEL_CLOUD_LOG_HOLD", "1");
    return test::Child::start({"/proc/self/exe"}, {std::move(env), true}, error);
  }

  // Runs the event loop until no transfer log is pending and the queue holds no job; a failure
  // says how many of each are left.
  ::testing::AssertionResult settle() {
    if (pump_until([&] { return ingest->pending_trails() == 0 && up->snapshot().jobs.empty(); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << ingest->pending_trails() << " logs and "
                                         << up->snapshot().jobs.size() << " uploads left";
  }

  // The bucket's copy of the transfer log `file`, below the account's folder.
  auto bucket_log(const fs::path& file) {
    const std::string key = account.path + "/Transfer logs/" + file.filename().string();
    return cloud::s3::Client(account, peer_->options().secret).send("GET", key, {}, {}, {});
  }

  test::TempDir dir;
  settings::Settings settings = settings::Settings::defaults();
  settings::CloudAccount account;
  std::optional<Uploader> up;
  std::shared_ptr<IngestUi> ingest;
  std::shared_ptr<ProgressUi> progress;
};

// The lines of the one transfer log in `folder`, header first; empty when there is not exactly
// one.
std::vector<std::string> log_lines(const fs::path& folder, fs::path* file = nullptr) {
  std::vector<fs::path> logs;
  std::error_code ec;
  // The trail writes its logs on a thread of its own: a log being written or written again is a
  // temporary file beside it (".NAME.csv.….tmp", "NAME.csv.tmp") until it takes the log's name.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".csv" && !e.path().filename().string().starts_with(".")) {
      logs.push_back(e.path());
    }
  }
  if (logs.size() != 1) return {};
  if (file) *file = logs[0];
  std::ifstream in(logs[0]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The file table's row whose name starts with `stem`.
int row_of(IngestProgress& w, const std::string& stem) {
  const auto& rows = w.file_rows().rows();
  for (int r = 0; r < rows.size(); ++r) {
    if (rows[r].name.startsWith(QString::fromStdString(stem))) return r;
  }
  return -1;
}

TEST_F(CloudIngestTest, EveryFileUploadedEndsComplete) {
  const fs::path card = two_photo_card();
  start(card, "complete", false);
  if (HasFatalFailure()) return;
  follow();
  IngestProgress& w = progress->window();
  EXPECT_EQ(w.result_title(), "Upload complete");
  EXPECT_EQ(w.result_tone(), 1);
  EXPECT_EQ(w.state_text(), "Complete");
  EXPECT_EQ(w.source_state(), "Read");
  EXPECT_EQ(w.overall_title(), "2 of 2 files uploaded or already there");
  EXPECT_EQ(w.cloud_cards().at(0).status, "Uploaded");
  for (int r = 0; r < 2; ++r) EXPECT_EQ(w.file_rows().at(r).cells->at(0).text, "Uploaded");
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(CloudIngestTest, AMissingAndACancelledUploadAreNeverComplete) {
  const fs::path card = two_photo_card();
  // A name that is not valid UTF-8: the upload queue refuses it, so it never gets a job.
  test::touch(card, "DCIM/100CANON/IMG_\xff\x30\x33.JPG", std::string(6000, 'c'));
  // Held until one upload is cancelled.
  start(card, "short", true);
  if (HasFatalFailure()) return;
  IngestProgress& w = progress->window();
  EXPECT_EQ(w.cloud_cards().at(0).status, "Paused");
  EXPECT_TRUE(w.result_title().startsWith("Uploading to ")) << w.result_title().toStdString();
  ASSERT_EQ(w.file_rows().rows().size(), 3);
  const int first = row_of(w, "IMG_0001"), second = row_of(w, "IMG_0002");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const int missing = 3 - first - second;
  EXPECT_EQ(w.file_rows().at(first).cells->at(0).text, "Waiting");
  EXPECT_EQ(w.file_rows().at(missing).cells->at(0).text, "Not uploaded");

  up->cancel_where([](const Job& j) { return j.path.filename() == "IMG_0002.JPG"; });
  up->resume();
  const std::set<QString> titles = follow();

  EXPECT_FALSE(titles.contains("Upload complete"));
  EXPECT_EQ(w.result_title(), "2 files not uploaded");
  EXPECT_EQ(w.result_tone(), 2);
  EXPECT_EQ(w.overall_tone(), 2);
  EXPECT_EQ(w.cloud_cards().at(0).status, "2 files not uploaded");
  EXPECT_EQ(w.cloud_cards().at(0).tone, 2);
  EXPECT_EQ(w.file_rows().at(first).cells->at(0).text, "Uploaded");
  EXPECT_EQ(w.file_rows().at(second).cells->at(0).text, "Cancelled");
  EXPECT_EQ(w.file_rows().at(missing).cells->at(0).text, "Not uploaded");
  // What the window reports is what the bucket holds.
  const auto keys = stored();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].ends_with("IMG_0001.JPG")) << keys[0];
}

TEST_F(CloudIngestTest, AKilledRunsTransferLogIsWrittenOnceAfterTheRestart) {
  const fs::path card = dir / "CARD";
  for (int i = 1; i <= 6; ++i) {
    test::touch(card, fmt::format("DCIM/100CANON/IMG_000{}.JPG", i), std::string(1000 * i, 'a'));
  }
  // Every upload is held a while, those of the last two files past the test's end, so that the
  // kill comes with some files uploaded and some not, however late it comes.
  ASSERT_TRUE(peer_->fault(0, 1000, "IMG_0005", "stall", 3'600'000));
  ASSERT_TRUE(peer_->add_fault(0, 1000, "IMG_0006", "stall", 3'600'000));
  ASSERT_TRUE(peer_->add_fault(0, 1000, "PUT /media/killed/", "stall", 200));
  std::string error;
  auto child = start_child("killed", &error);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(pump_until([&] { return peer_->confirmed("PUT /media/killed/") >= 3; }));
  child->kill(SIGKILL);
  child->wait();
  ASSERT_TRUE(peer_->fault(0, 0));
  ASSERT_FALSE(fs::exists(dir / "config/logs"));

  // The restart: the queue and the Ingest window's controller on the same folder, then Resume.
  open("killed", {}, std::nullopt, false);
  up->resume();
  ASSERT_TRUE(settle());

  fs::path file;
  const auto lines = log_lines(dir / "config/logs", &file);
  ASSERT_EQ(lines.size(), 7u);  // one log: the header and one line per file
  std::set<std::string> files;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].find(",uploaded,") != std::string::npos ||
                lines[i].find(",already there,") != std::string::npos)
        << lines[i];
    files.insert(lines[i].substr(lines[i].find("IMG_000"), 8));
  }
  EXPECT_EQ(files.size(), 6u);
  EXPECT_EQ(stored().size(), 6u);

  auto uploaded = bucket_log(file);
  ASSERT_TRUE(uploaded) << file.filename() << ": " << uploaded.error().text();
  EXPECT_EQ(uploaded->body, test::read_file(file));
  EXPECT_EQ(peer_->requests("PUT /media/killed/Transfer%20logs/"), 1);
  EXPECT_FALSE(fs::exists(dir / "config/cloud-logs.json"));
}

// A run killed while its transfer log goes up, one of its files failed (so its log waits for a
// Retry): after the restart the log, still queued, is no file of its batch in the Cloud backup
// panel's counts.
TEST_F(CloudIngestTest, ALogQueuedBeforeAKillIsNoFileAfterTheRestart) {
  const fs::path card = two_photo_card();
  ASSERT_TRUE(peer_->fault(403, 1, "PUT *IMG_0002.JPG"));
  ASSERT_TRUE(peer_->add_fault(0, 1000, "PUT /media/logkill/Transfer%20logs/", "stall", 3'600'000));
  std::string error;
  auto child = start_child("logkill", &error);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(
      pump_until([&] { return peer_->requests("PUT /media/logkill/Transfer%20logs/") == 1; }));
  child->kill(SIGKILL);
  child->wait();
  ASSERT_TRUE(peer_->fault(0, 0));

  // The restarted queue without its worker: what the restart holds is read before anything of
  // it can go up (the log's upload, restarted, could otherwise end before the snapshot).
  cloud::upload::Options held;
  held.start_worker = false;
  open("logkill", held, std::nullopt, false);
  const auto jobs = up->snapshot().jobs;
  ASSERT_EQ(jobs.size(), 2u);
  for (const auto& j : jobs) EXPECT_EQ(j.log, fs::path(*j.path).extension() == ".csv") << *j.path;
  const auto counts = uploads_ui::count(up->snapshot(), settings.cloud.accounts);
  EXPECT_EQ(counts.queued, 1u);
  EXPECT_EQ(counts.total, 5000u);
}

// Uploads refused by the provider (as after a secret rotated at the server) are logged as failed;
// once Retry sends them, the log is written again in place with their final ends, locally and in
// the bucket, and the batch's finished uploads stay in the panel's list with the log.
TEST_F(CloudIngestTest, ARetryWritesTheLogAgainWithTheFinalEnds) {
  const fs::path card = two_photo_card();
  test::touch(card, "DCIM/100CANON/IMG_0003.JPG", std::string(6000, 'c'));
  ASSERT_TRUE(peer_->fault(403, 3, "PUT /media/retried/"));
  start(card, "retried", false);
  if (HasFatalFailure()) return;
  follow();
  const fs::path logs = dir / "config/logs";
  std::vector<std::string> failed;
  ASSERT_TRUE(pump_until([&] { return (failed = log_lines(logs)).size() == 4; }));
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_NE(failed[i].find(",failed: the keys don't give access to this bucket: check "
                             "the account in Preferences › Cloud (HTTP 403)"),
              std::string::npos)
        << failed[i];
  }
  IngestProgress& w = progress->window();
  ASSERT_TRUE(pump_until([&] { return w.cloud_cards().at(0).status == "Failed"; }));
  ASSERT_TRUE(peer_->fault(0, 0));
  up->retry_failed();
  ASSERT_TRUE(settle());
  // The window reads the ends recorded since its last look: each retried file's new end
  // replaces its failure.
  EXPECT_TRUE(pump_until([&] { return w.cloud_cards().at(0).status == "Uploaded"; }))
      << w.cloud_cards().at(0).status.toStdString();
  EXPECT_EQ(w.overall_title().toStdString(), "3 of 3 files uploaded or already there");
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(w.file_rows().at(r).cells->at(0).text.toStdString(), "Uploaded") << r;
  }

  fs::path file;
  const auto lines = log_lines(logs, &file);
  ASSERT_EQ(lines.size(), 4u) << "written again in place, not beside";
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(",uploaded,"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(stored().size(), 3u);
  auto sent = bucket_log(file);
  ASSERT_TRUE(sent) << file.filename() << ": " << sent.error().text();
  EXPECT_EQ(sent->body, test::read_file(file)) << "the bucket's copy is the final one";
  EXPECT_FALSE(fs::exists(dir / "config/cloud-logs.json"));
}

// Failed uploads cancelled with Cancel all: the written log is written again with their ends,
// and the program log says what it now holds, not that uploads were retried.
TEST_F(CloudIngestTest, CancellingFailedUploadsWritesTheLogAgainAndSaysSo) {
  test::LogCapture logged;
  log::init(std::nullopt, log::Filter::parse("info"), log::Style::Never);
  const fs::path card = two_photo_card();
  ASSERT_TRUE(peer_->fault(403, 1, "PUT *IMG_0002.JPG"));
  start(card, "dropped", false);
  if (HasFatalFailure()) return;
  follow();
  const fs::path logs = dir / "config/logs";
  ASSERT_TRUE(pump_until([&] { return log_lines(logs).size() == 3; }));
  up->cancel_all();
  ASSERT_TRUE(pump_until([&] { return ingest->pending_trails() == 0; }));
  const auto lines = log_lines(logs);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(",cancelled") != l.npos; }),
            1);
  EXPECT_NE(logged.text().find("was written again with its files' new ends: 1 uploaded, 1 "
                               "cancelled"),
            std::string::npos)
      << logged.text();
  EXPECT_EQ(logged.text().find("retried"), std::string::npos);
}

// The batch's own transfer log, queued as the batch ends, belongs to the batch: it starts no new
// one, so the panel's list of finished uploads keeps the batch's files; and it is no file of the
// batch, so the list (and the panel's counts) leave it out.
TEST_F(CloudIngestTest, TheBatchsLogJoinsItsBatchInThePanel) {
  const fs::path card = two_photo_card();
  start(card, "kept", false);
  if (HasFatalFailure()) return;
  follow();
  ASSERT_TRUE(settle());
  EXPECT_EQ(peer_->confirmed("PUT /media/kept/Transfer%20logs/"), 1);
  const auto uploaded = up->snapshot().uploaded;
  ASSERT_EQ(uploaded.size(), 2u);
  for (const auto& u : uploaded) EXPECT_EQ(fs::path(*u.path).extension(), ".JPG") << *u.path;
}

// A batch queued while the last batch's transfer log still uploads is a batch of its own: the log
// is no file, so the queue is idle for it and the panel's finished files start anew.
TEST_F(CloudIngestTest, ABatchQueuedWhileTheLastLogUploadsStartsAnew) {
  const fs::path card = two_photo_card();
  ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/anew/Transfer%20logs/", "stall", 3'000));
  start(card, "anew", false);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(pump_until([&] { return peer_->requests("PUT /media/anew/Transfer%20logs/") == 1; }));
  ASSERT_EQ(up->snapshot().uploaded.size(), 2u);
  test::touch(dir.path(), "later/IMG_0100.JPG", std::string(3000, 'c'));
  auto later = Job::for_file(account.id, dir.path() / "later/IMG_0100.JPG", "anew/IMG_0100.JPG",
                             std::nullopt);
  ASSERT_TRUE(later) << later.error().text();
  ASSERT_TRUE(up->enqueue({*later}));
  const auto snap = up->snapshot();
  EXPECT_TRUE(snap.uploaded.empty()) << "the last batch's files are no files of this one";
  ASSERT_TRUE(pump_until([&] { return up->snapshot().jobs.empty(); }));
  const auto uploaded = up->snapshot().uploaded;
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(fs::path(*uploaded[0].path).filename(), "IMG_0100.JPG");
}

// A cancel of an upload whose body is all out, the provider slow to answer: until it answers the
// file and the card read "Cancelling…" and the batch's pending log records no end for it; the
// provider then confirms it, so it is uploaded, in the window, the log and the bucket.
TEST_F(CloudIngestTest, ALateCancelReadsCancellingUntilTheProviderAnswers) {
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  // The provider answers 3 s after the body is in (within the client's 5-s limit); the cancel and
  // the checks up to `follow` happen in that time.
  ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/cancelling/", "stall", 3'000));
  start(card, "cancelling", false);
  if (HasFatalFailure()) return;
  IngestProgress& w = progress->window();
  ASSERT_TRUE(pump_until([&] { return peer_->requests("PUT /media/cancelling/") == 1; }));
  // The body is out: the server has read all of it.
  ASSERT_TRUE(pump_until([&] { return peer_->received("PUT /media/cancelling/") == 1; }));
  up->cancel_all();
  ASSERT_TRUE(pump_until([&] { return w.cloud_cards().at(0).status == "Cancelling\u2026"; }))
      << w.cloud_cards().at(0).status.toStdString();
  EXPECT_EQ(w.cloud_cards().at(0).counts, "0 of 1 file \u00b7 Waiting for the provider's answer.");
  EXPECT_EQ(w.file_rows().at(0).cells->at(0).text, "Cancelling\u2026");
  EXPECT_TRUE(w.result_title().startsWith("Uploading to ")) << w.result_title().toStdString();
  const auto pending = ui::load_pending_logs(dir / "config/cloud-logs.json");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].results.empty()) << "no end is recorded before the provider answers";
  EXPECT_FALSE(fs::exists(dir / "config/logs")) << "the log waits for the answer";

  follow();
  EXPECT_EQ(w.cloud_cards().at(0).status, "Uploaded");
  EXPECT_EQ(w.file_rows().at(0).cells->at(0).text, "Uploaded");
  EXPECT_EQ(w.result_title(), "Upload complete");
  EXPECT_EQ(stored().size(), 1u);
  std::vector<std::string> lines;
  ASSERT_TRUE(pump_until([&] { return (lines = log_lines(dir / "config/logs")).size() == 2; }));
  EXPECT_NE(lines[1].find(",uploaded,"), std::string::npos);
}

// The account removed while its batch uploads: the clip in flight (a multipart upload whose parts
// are going out) is stopped and its upload aborted, the files that waited fail at once, the
// window says the account was removed and that they won't be uploaded, and Retry leaves them
// alone.
TEST_F(CloudIngestTest, ARemovedAccountsFilesReadAsRemoved) {
  const fs::path card = dir / "CARD";
  // Two clips of three parts each: one goes up (a multipart upload runs alone), the other waits.
  test::touch(card, "DCIM/100CANON/CLIP_0601.MOV", std::string(22'000'000, 'm'));
  test::touch(card, "DCIM/100CANON/CLIP_0602.MOV", std::string(17'000'000, 'n'));
  const int before = peer_->requests("?partNumber=");
  ASSERT_TRUE(peer_->fault(0, 10, "?partNumber=", "hold", 4'000));
  start(card, "gone", false);
  if (HasFatalFailure()) return;
  IngestProgress& w = progress->window();
  // The three parts are at the server, held, and the queue has the clip in flight.
  ASSERT_TRUE(pump_until([&] {
    const auto jobs = up->snapshot().jobs;
    return peer_->requests("?partNumber=") - before == 3 &&
           std::ranges::any_of(jobs, &cloud::upload::JobView::active);
  }));
  // What the Preferences do on a removal: the settings lose the account, then the queue.
  settings.cloud.accounts.clear();
  up->set_accounts({});
  follow();
  ASSERT_EQ(w.file_rows().rows().size(), 2);
  for (int r : {0, 1}) {
    EXPECT_EQ(w.file_rows().at(r).cells->at(0).text, "Failed \u00b7 the cloud account was removed");
  }
  EXPECT_EQ(w.cloud_cards().at(0).status, "Account removed");
  EXPECT_EQ(w.cloud_cards().at(0).counts,
            "0 of 2 files \u00b7 The account was removed: 2 files won't be uploaded.");
  EXPECT_EQ(w.result_detail(), "The account was removed: they won't be uploaded.");
  ASSERT_TRUE(pump_until([&] {
    const auto jobs = up->snapshot().jobs;
    return std::none_of(jobs.begin(), jobs.end(), [](const auto& j) { return j.active; });
  }));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(peer_->confirmed("?partNumber="), 0) << "the parts were stopped";
  auto list = cloud::s3::Client(account, peer_->options().secret)
                  .send("GET", "", {{"uploads", ""}}, {}, {});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body.find("CLIP_060"), std::string::npos) << "the upload was aborted";

  up->retry_failed();
  const auto snap = up->snapshot();
  ASSERT_EQ(snap.jobs.size(), 2u);
  for (const auto& j : snap.jobs) EXPECT_EQ(j.error, "the cloud account was removed");
}

// Through an outage the transfer window's cloud card says what the panel says: paused, the
// provider out of reach, never "Uploading".
TEST_F(CloudIngestTest, TheCardPausesThroughAnOutage) {
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  ASSERT_TRUE(peer_->fault(503, 100000, "PUT /media/outage/"));
  start(card, "outage", false);
  if (HasFatalFailure()) return;
  IngestProgress& w = progress->window();
  ASSERT_TRUE(pump_until([&] { return up->snapshot().outage.has_value(); }));
  ASSERT_TRUE(pump_until([&] { return w.cloud_cards().at(0).status == "Paused"; }))
      << w.cloud_cards().at(0).status.toStdString();
  // The provider answered: busy, not out of reach.
  EXPECT_TRUE(w.cloud_cards().at(0).counts.endsWith(
      " \u00b7 The provider is busy (HTTP 503): trying again every 30 seconds"))
      << w.cloud_cards().at(0).counts.toStdString();
  ASSERT_TRUE(peer_->fault(0, 0));
  up->resume();  // ends the outage's wait
  follow();
  EXPECT_EQ(w.cloud_cards().at(0).status, "Uploaded");
}

// A kill after the last upload but before the log: the queue's file had already recorded each
// upload as ended, so the restart holds nothing ("weren't uploaded when Korvel last quit"), aborts
// nothing, and the log lists every file as uploaded by this batch.
TEST_F(CloudIngestTest, AKillBeforeTheLogLosesNoEnd) {
  const fs::path card = two_photo_card();
  test::touch(card, "DCIM/100CANON/MVI_0003.MOV", std::string((16u << 20) + 4096, 'm'));
  // The child's event loop stops once the log is pending: it is never written before the kill.
  std::string error;
  auto child = start_child("late", &error, true);
  ASSERT_TRUE(child) << error;
  const fs::path queue = dir / "config/uploads.json";
  // Every upload ended, and its end is in the queue's file.
  ASSERT_TRUE(pump_until([&] {
    std::vector<cloud::upload::Ended> ended;
    auto queued = cloud::upload::parse(test::read_file(queue), &ended);
    return queued && queued->empty() && ended.size() == 3;
  }));
  child->kill(SIGKILL);
  child->wait();
  ASSERT_FALSE(fs::exists(dir / "config/logs"));

  open("late", {}, std::nullopt, false);
  EXPECT_TRUE(up->snapshot().jobs.empty()) << "nothing waits for Resume";
  ASSERT_TRUE(settle());
  const auto lines = log_lines(dir / "config/logs");
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(",uploaded,"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(peer_->requests("DELETE /media/late/"), 0) << "a completed upload was aborted";
  EXPECT_EQ(stored().size(), 3u);
  // The ends went with the log: the queue's file keeps nothing.
  up->flush();
  EXPECT_EQ(test::read_file(queue), "[]");
}

// Two Primaries, one bucket: a card ingested into a second Primary with a file of the name and
// size of one the bucket holds from the first, but other bytes, never replaces the first's object,
// whether the first's was there when the second looked at the key or came in between that look and
// the upload (two stations uploading at the same moment): just before the one PUT, or before the
// completion of a multipart upload, whose refused upload is then aborted. It goes up under the next
// free key, which the batch's pending log in cloud-logs.json and its transfer log name; the first's
// object keeps its bytes.
TEST_F(CloudIngestTest, AnotherPrimarysFileOfTheSameNameNeverReplacesTheObject) {
  struct Case {
    const char* name;
    const char* file;  // on both cards, in DCIM/100CANON
    size_t size;
    // The second's request that the first's object reaches the bucket just before (its method,
    // and a text of its "METHOD url"); none: the first's own ingest ran before the second's.
    const char* method;
    const char* request;
  };
  const Case cases[] = {
      {"one after the other", "DUP00001.JPG", 4000, nullptr, nullptr},
      {"taken before the PUT", "DUP00002.JPG", 4000, "PUT", "/DUP00002.JPG"},
      {"taken before the completion", "DUP00003.MOV", 17'000'000, "POST",
       "/DUP00003.MOV?uploadId="},
  };
  cloud::upload::Options options;
  options.limits.timeout = 30s;
  open("stations", options, std::nullopt, false);
  progress = ProgressUi::create(std::make_unique<IngestProgress>());
  progress->set_uploader(*up);
  ingest->set_transfer_running([p = progress.get()] { return p->running(); });
  ingest->set_begin_transfer([p = progress.get()](IngestRequest r, auto tpl, auto et) {
    p->begin(std::move(r), std::move(tpl), std::move(et));
  });
  // As start-up wires it: a copy's end hands its files to the cloud backup.
  progress->finished_hook = [i = ingest.get()](const IngestRequest& r, const IngestSummary& sum) {
    i->after_transfer(r, sum);
  };
  // The transfer logs to the account (the folder also holds the drives' own), oldest first.
  const auto cloud_logs = [&] {
    std::vector<fs::path> logs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "config/logs", ec)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".csv") && name.find(" to media") != std::string::npos) {
        logs.push_back(e.path());
      }
    }
    std::ranges::sort(logs);
    return logs;
  };
  // Ingests `card` into the Primary `primary` with the account as the cloud backup.
  const auto ingest_card = [&](const fs::path& card, const fs::path& primary) {
    fs::create_directories(primary);
    ASSERT_TRUE(pump_until([&] { return !progress->running(); }));
    ingest->set_source(Source{card, std::nullopt, std::nullopt});
    ingest->set_dest(primary);
    ingest->set_backup_cloud(account.id);
    emit ingest->window().start_ingest();
  };
  cloud::s3::Limits limits;
  limits.max_body = 32 << 20;  // the clip's objects are read back whole
  const cloud::s3::Client client(account, peer_->options().secret, limits);
  const auto body = [&](const std::string& key) {
    auto got = client.send("GET", key, {}, {}, {});
    return got ? got->body : std::string("(missing)");
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string bytes[] = {std::string(c.size, 'x'), std::string(c.size, 'y')};
    const fs::path file = fs::path("DCIM/100CANON") / c.file;
    const std::string stem = file.stem().string();
    if (c.method) {
      // Another station's Korvel: its object, with the checksum metadata it gives.
      ASSERT_TRUE(
          peer_->take_key(c.method, c.request, bytes[0],
                          cloud::upload::hex64(hash::xxh64(bytes[0].data(), bytes[0].size()))));
    } else {
      const fs::path card = dir / fmt::format("CARD-{}-first", n);
      test::touch(card, file.string(), bytes[0]);
      const size_t logs = cloud_logs().size();
      ASSERT_NO_FATAL_FAILURE(ingest_card(card, dir / fmt::format("PRIMARY-{}-first", n)));
      // The batch's transfer log to the account is written once its uploads have ended.
      ASSERT_TRUE(pump_until([&] { return cloud_logs().size() == logs + 1; }))
          << ingest->window().message().toStdString();
      ASSERT_TRUE(settle());
    }
    // The second card also holds a file the provider refuses until it is retried: its batch's
    // log waits in cloud-logs.json, with the ends known, after the first file has gone up.
    const fs::path card = dir / fmt::format("CARD-{}", n);
    test::touch(card, file.string(), bytes[1]);
    const std::string held = fmt::format("HELD{:04}.JPG", n);
    test::touch(card, (fs::path("DCIM/100CANON") / held).string(), "held");
    ASSERT_TRUE(peer_->fault(400, 1000, held));
    const size_t logs = cloud_logs().size();
    ASSERT_NO_FATAL_FAILURE(ingest_card(card, dir / fmt::format("PRIMARY-{}", n)));
    std::optional<cloud::upload::JobResult> pending;
    ASSERT_TRUE(pump_until([&] {
      for (const auto& l : ui::load_pending_logs(dir / "config/cloud-logs.json")) {
        for (const auto& r : l.results) {
          if (r.key.ends_with("/" + std::string(c.file))) pending = r;
        }
      }
      return pending && cloud_logs().size() == logs + 1;
    })) << ingest->window().message().toStdString();
    ASSERT_TRUE(peer_->fault(0, 0));
    up->retry_failed();
    ASSERT_TRUE(settle());

    std::vector<std::string> keys = stored();
    std::erase_if(keys, [&](const auto& k) { return k.find(stem) == std::string::npos; });
    ASSERT_EQ(keys.size(), 2u) << fmt::format("{}", fmt::join(keys, ", "));
    const auto first = std::ranges::find_if(
        keys, [&](const auto& k) { return k.ends_with("/" + file.filename().string()); });
    const auto second = std::ranges::find_if(keys, [&](const auto& k) {
      return k.ends_with(fmt::format("/{}_1{}", stem, file.extension().string()));
    });
    ASSERT_NE(first, keys.end());
    ASSERT_NE(second, keys.end());
    EXPECT_TRUE(body(*first) == bytes[0]) << "the first's object was replaced";
    EXPECT_TRUE(body(*second) == bytes[1]) << "the second's object lacks its bytes";
    EXPECT_EQ(pending->end, cloud::upload::JobEnd::uploaded());
    EXPECT_EQ(pending->stored_as, *second);
    // The second batch's log names the key its file went up under.
    std::vector<fs::path> written = cloud_logs();
    ASSERT_EQ(written.size(), logs + 1);
    const std::string text = test::read_file(written.back());
    const std::string relative = second->substr(account.path.size() + 1);
    EXPECT_NE(text.find(fmt::format(",{},{},", relative, c.size)), std::string::npos) << text;
    EXPECT_NE(text.find(",uploaded,"), std::string::npos) << text;
    // No unfinished upload is left at the provider (one refused at its completion is aborted).
    EXPECT_TRUE(pump_until([&] {
      auto listed = client.send("GET", "", {{"uploads", ""}}, {}, {});
      return listed && listed->body.find(stem) == std::string::npos;
    }));
  }
}

// A provider that refuses the header of a conditional write (501 NotImplemented) breaks no
// upload: the write is sent again without it, as is every later write to the account until the
// program quits, and the refusal is logged once. The writes refused are two PUTs (two photos
// going up at once, both held a while so that both are sent before either is answered), or the
// completion of a multipart upload.
TEST_F(CloudIngestTest, AProviderWithoutConditionalWritesTakesEveryUpload) {
  struct Case {
    const char* prefix;
    std::vector<std::pair<const char*, size_t>> files;  // in DCIM/100CANON
    const char* refused;                                // the writes sent with the header
    int refusals;                                       // how many
  };
  const Case cases[] = {
      {"plain-put", {{"IMG_0001.JPG", 4000}, {"IMG_0002.JPG", 5000}}, "PUT /media/plain-put/", 2},
      {"plain-completion", {{"MVI_0001.MOV", 17'000'000}}, "POST /media/plain-completion/", 1},
  };
  ASSERT_TRUE(peer_->refuse_conditional(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    test::LogCapture logged;
    const fs::path card = dir / fmt::format("CARD-{}", c.prefix);
    for (const auto& [name, size] : c.files) {
      test::touch(card, (fs::path("DCIM/100CANON") / name).string(), std::string(size, 'p'));
    }
    ASSERT_TRUE(peer_->fault(0, 2, fmt::format("PUT /media/{}/", c.prefix), "stall", 2'000));
    start(card, c.prefix, false);
    if (HasFatalFailure()) return;
    follow();
    EXPECT_EQ(progress->window().result_title(), "Upload complete");
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored().size(), c.files.size());
    const std::string text = logged.text();
    size_t refusals = 0;
    for (size_t at = text.find("refuses conditional writes"); at != std::string::npos;
         at = text.find("refuses conditional writes", at + 1)) {
      ++refusals;
    }
    EXPECT_EQ(refusals, 1u) << text;
    EXPECT_EQ(peer_->conditional(c.refused), c.refusals);
    const std::string log_put = fmt::format("PUT /media/{}/Transfer%20logs/", c.prefix);
    EXPECT_EQ(peer_->confirmed(log_put), 1);
    EXPECT_EQ(peer_->conditional(log_put), 0) << "a later write went with the header";
    up->shut_down();
  }
  ASSERT_TRUE(peer_->refuse_conditional(false));
}

// An upload that ends while the transfer log's timer looks at its batch (between its look at the
// queue and its look at the ends) is logged as the provider confirmed it: every line of the log
// says what the bucket holds.
TEST_F(CloudIngestTest, AnUploadEndingWhileTheLogLooksIsLoggedAsUploaded) {
  const fs::path card = two_photo_card();
  cloud::upload::Options options;
  options.limits.timeout = 30s;
  int caught = 0;
  // The timer's look at the queue begins while the held upload is in flight: it ends first.
  options.before_batch_progress = [&] {
    if (caught > 0 || !up) return;
    auto in_flight = [&] {
      return std::ranges::any_of(up->snapshot().jobs, [](const auto& j) { return j.active; });
    };
    if (!in_flight()) return;
    ++caught;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (in_flight() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
  };
  // The second photo's upload is held long enough for the timer (every 2 s) to find it in flight.
  ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/race/", "stall", 5'000));
  open("race", options, std::nullopt, false);
  // No transfer window: the timer alone looks at the batch.
  ingest->set_begin_transfer([](IngestRequest, auto, auto) {});
  ingest->set_source(Source{card, std::nullopt, std::nullopt});
  ingest->set_primary_cloud(account.id);
  ASSERT_TRUE(ingest->primary_cloud());
  emit ingest->window().start_ingest();
  ASSERT_TRUE(pump_until([&] { return ingest->pending_trails() > 0; }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(caught, 1) << "the timer never looked while an upload was in flight";
  const auto keys = stored();
  const auto lines = log_lines(dir / "config/logs");
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 1; i < lines.size(); ++i) {
    const bool in_bucket = std::ranges::any_of(keys, [&](const std::string& k) {
      return lines[i].find("," + k.substr(account.path.size() + 1) + ",") != std::string::npos;
    });
    EXPECT_TRUE(in_bucket) << lines[i];
    EXPECT_NE(lines[i].find(",uploaded,"), std::string::npos) << lines[i];
  }
}

// One file of a removed account: the window says "it" of it.
TEST_F(CloudIngestTest, ARemovedAccountsOneFileReadsAsRemoved) {
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  ASSERT_TRUE(peer_->fault(0, 10, "PUT /media/gone-one/", "stall", 60'000));
  start(card, "gone-one", false);
  if (HasFatalFailure()) return;
  IngestProgress& w = progress->window();
  ASSERT_TRUE(pump_until([&] { return peer_->requests("PUT /media/gone-one/") == 1; }));
  settings.cloud.accounts.clear();
  up->set_accounts({});
  follow();
  EXPECT_EQ(w.cloud_cards().at(0).counts,
            "0 of 1 file \u00b7 The account was removed: 1 file won't be uploaded.");
  EXPECT_EQ(w.result_detail(), "The account was removed: it won't be uploaded.");
  ASSERT_TRUE(peer_->fault(0, 0));
}

// A batch's transfer log whose upload failed is no failed upload of the Ingest window's line,
// as it is none of the panel's: the line counts media files only and offers no Retry for it.
TEST_F(CloudIngestTest, AFailedTransferLogIsNoFailedUploadOfTheIngestWindow) {
  const fs::path card = two_photo_card();
  ASSERT_TRUE(peer_->fault(400, 1000, "PUT /media/log-failed/Transfer%20logs/"));
  start(card, "log-failed", false);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(pump_until([&] {
    const auto jobs = up->snapshot().jobs;
    return jobs.size() == 1 && jobs[0].log && jobs[0].error;
  }));
  ingest->update_jobs();
  EXPECT_EQ(ingest->window().job_line(), "No jobs running");
  EXPECT_FALSE(ingest->window().uploads_failed());
  EXPECT_EQ(stored().size(), 2u);
  ASSERT_TRUE(peer_->fault(0, 0));
}

}  // namespace
