// The cloud backup as start-up wires it (startup::Wiring: the upload queue reading its key from
// the keyring, the Ingest window's controller with its transfer logs, the transfer window, the
// Cloud backup panel and Preferences), against the local S3 server and a private Secret Service.
// An ingest with the account as its Primary is followed in the transfer window and the panel,
// each record checked against the bucket: a cancel of a single PUT in flight, a Retry after a
// refused upload, the counts of a batch and its transfer log, a transfer log whose upload a quit
// cut, an account removed while its uploads are queued, and a batch of a thousand photos quit
// while it uploads and resumed after the restart.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/bridge/globals.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/wiring/wiring.hpp"
#include "engine/cloud/s3.hpp"
#include "engine/cloud/secret.hpp"
#include "engine/cloud/upload.hpp"
#include "engine/cloud/uploader_inner.hpp"
#include "engine/ingest/handover/cloud_log.hpp"
#include "support/event_loop.hpp"
#include "support/keyring_s3_peers.hpp"
#include "support/log_capture.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

class CloudWiring : public test::KeyringS3Test {
 protected:
  void TearDown() override {
    if (peer_) peer_->fault(0, 0);
    if (w) {
      w->end_run();
      for (QWindow* win : QGuiApplication::topLevelWindows()) win->hide();
    }
  }

  // Runs the event loop until `done`, at most `limit`; whether `done` holds.
  static bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    test::pump_until(done, std::chrono::milliseconds(limit).count());
    return done();
  }
  // Runs the event loop for `span` (trail ticks, panel refreshes).
  static void pump_for(std::chrono::milliseconds span) {
    test::pump_until([] { return false; }, span.count());
  }

  // The program's wiring on a settings folder of its own, with the server's account below
  // `prefix` (its key in the keyring) as the only account, and the panel open.
  void build(const std::string& prefix) {
    cfg = dir / ("cfg-" + prefix);
    QQmlEngine& engine = test::quick_engine();
    dialogs::set_engine(&engine);
    account = test::s3_account(peer_->endpoint(), peer_->options().key_id);
    account.connected = true;
    account.path = prefix;
    settings.cloud.accounts = {account};
    settings.transfers.include_logs = true;
    settings.cache.location = dir / "cache";
    ASSERT_TRUE(cloud::set_secret(account.id, peer_->options().secret));
    startup::Edges edges;
    metadata::ExifToolSlot never;
    never.mark_failed();
    edges.exiftool = never;
    edges.list_volumes = [] { return std::vector<system::volumes::Volume>{}; };
    edges.watch_mounts = false;
    auto made = startup::Wiring::build(engine, settings, cfg / "settings.json", edges);
    ASSERT_TRUE(made) << made.error();
    w = std::move(*made);
    panel = bridge::global<bridge::CloudState>(engine, "CloudState");
    ASSERT_TRUE(panel);
    panel->set_panel_open(true);
    panel->set_shown_list(0);
  }

  // A card of `count` photos of `size` bytes each.
  fs::path card(int count, uint64_t size) {
    const fs::path root = dir / "CARD";
    for (int i = 1; i <= count; ++i) {
      dir.write("CARD/DCIM/100CANON/IMG_000" + std::to_string(i) + ".JPG",
                std::string(size, static_cast<char>('a' + i)));
    }
    return root;
  }

  // Start in the Ingest window with `source` and the account as the Primary; the transfer
  // window then shows the account's card.
  void ingest(const fs::path& source) {
    w->ingest_ui->set_source(ingest::Source{source, std::nullopt, std::nullopt});
    w->ingest_ui->set_primary_cloud(account.id);
    ASSERT_TRUE(w->ingest_ui->primary_cloud());
    emit w->ingest_ui->window().start_ingest();
    ASSERT_TRUE(pump_until([&] { return window().cloud_cards().rows().size() == 1; }))
        << w->ingest_ui->window().message().toStdString();
  }

  ingest::IngestProgress& window() { return w->progress_ui->window(); }
  const bridge::DestCard card0() { return window().cloud_cards().at(0); }
  QString cell(int row) { return window().file_rows().at(row).cells->at(0).text; }

  // Presses `label` in the message box on screen.
  static bool press(const char* label) {
    return test::press_box_button(dialogs::current_dialog(), QString::fromUtf8(label));
  }

  // The id of the panel's row whose upload is in flight, or 0.
  int active_row() {
    w->uploads->refresh();
    for (const auto& r : panel->rows().rows()) {
      if (r.active) return r.id;
    }
    return 0;
  }

  // The photos below the account's folder in the bucket.
  size_t stored_media() {
    size_t n = 0;
    for (const auto& k : peer_->keys(account.path + "/")) n += k.ends_with(".JPG") ? 1 : 0;
    return n;
  }

  // The lines of the one transfer log of the session, header first; empty without exactly one.
  std::vector<std::string> log_lines() {
    std::vector<fs::path> logs;
    std::error_code ec;
    // The trail writes its logs on a thread of its own: a log being written or written again is
    // a temporary file beside it (".NAME.csv.….tmp", "NAME.csv.tmp") until it takes its name.
    for (const auto& e : fs::directory_iterator(cfg / "logs", ec)) {
      if (e.path().extension() == ".csv" && !e.path().filename().string().starts_with(".")) {
        logs.push_back(e.path());
      }
    }
    if (logs.size() != 1) return {};
    std::ifstream in(logs[0]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool settled() {
    return w->ingest_ui->pending_trails() == 0 && w->uploader->snapshot().jobs.empty();
  }

  test::TempDir dir;
  fs::path cfg;  // the settings folder
  settings::Settings settings = settings::Settings::defaults();
  settings::CloudAccount account;
  std::unique_ptr<startup::Wiring> w;
  bridge::CloudState* panel = nullptr;
};

}  // namespace

// The row's × on a file sent as one PUT while it uploads: on a slow link the transfer stops and
// the bucket gets nothing, and every record says cancelled; when the body was out and only the
// provider's answer awaited, the provider confirms it, every record says uploaded and the panel
// says that the cancel came after the file was sent.
TEST_F(CloudWiring, ACancelDuringASinglePutLeavesRecordsThatAgreeWithTheBucket) {
  struct Case {
    const char* what;
    const char* mode;
    int ms;
    uint64_t size;
    bool sent;
  } cases[] = {
      {"a slow link", "hold", 10'000, 16 * MiB, false},
      {"a slow answer", "stall", 10'000, 100'000, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (w) {
      w->end_run();
      w.reset();
    }
    const std::string prefix = "put-cancel-" + std::to_string(++n);
    ASSERT_NO_FATAL_FAILURE(build(prefix));
    ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/" + prefix + "/", c.mode, c.ms));
    fs::remove_all(dir / "CARD");
    ASSERT_NO_FATAL_FAILURE(ingest(card(1, c.size)));
    EXPECT_TRUE(window().source_summary().endsWith(" \u00b7 1 file"))
        << window().source_summary().toStdString();
    int id = 0;
    ASSERT_TRUE(pump_until([&] {
      id = active_row();
      return id != 0 && peer_->requests("PUT /media/" + prefix + "/") == 1;
    }));
    // The whole body read by the server, where the answer is then all that is awaited.
    if (c.sent) {
      ASSERT_TRUE(pump_until([&] { return peer_->received("PUT /media/" + prefix + "/") == 1; }));
    }
    pump_for(300ms);  // the body out, as far as the link lets it
    emit panel->cancel(id);
    ASSERT_TRUE(pump_until([&] { return settled(); }, 30s))
        << w->ingest_ui->pending_trails() << " logs waiting";

    EXPECT_EQ(stored_media(), c.sent ? 1u : 0u);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(c.sent ? ",uploaded," : ",cancelled"), std::string::npos) << lines[1];
    ASSERT_TRUE(pump_until([&] { return cell(0) == (c.sent ? "Uploaded" : "Cancelled"); }, 5s))
        << cell(0).toStdString();
    w->uploads->refresh();
    if (c.sent) {
      EXPECT_EQ(panel->status().toStdString(), "Uploaded");
      EXPECT_TRUE(panel->explanation().contains("The cancel came after the file was sent"))
          << panel->explanation().toStdString();
      EXPECT_EQ(card0().status.toStdString(), "Uploaded");
    } else {
      EXPECT_EQ(panel->status().toStdString(), "Cancelled");
      EXPECT_EQ(panel->explanation().toStdString(), "Nothing was uploaded: 1 file cancelled.");
      EXPECT_EQ(card0().status.toStdString(), "1 file not uploaded");
    }
    // Nothing else ends up in the bucket later.
    pump_for(2500ms);
    EXPECT_EQ(stored_media(), c.sent ? 1u : 0u);
    peer_->fault(0, 0);
  }
}

// A batch of three photos, one refused by the provider: the transfer window reads Failed and
// points at the Cloud backup sidebar; after Retry there it follows the queue to "Uploaded". The
// panel counts the three photos, not their transfer log (written again after the Retry).
TEST_F(CloudWiring, TheTransferWindowFollowsARetryAndABatchOfThreeReadsThree) {
  ASSERT_NO_FATAL_FAILURE(build("retry"));
  ASSERT_TRUE(peer_->fault(400, 1, "PUT /media/retry/"));
  ASSERT_NO_FATAL_FAILURE(ingest(card(3, 4000)));
  ASSERT_TRUE(pump_until([&] { return card0().status == "Failed"; }))
      << card0().status.toStdString();
  EXPECT_EQ(card0().counts.toStdString(),
            "1 file failed \u00b7 Retry in the Cloud backup sidebar.");
  EXPECT_EQ(window().result_detail().toStdString(), "Retry it in the Cloud backup sidebar.");
  int failed_row = -1;
  for (int r = 0; r < 3; ++r) {
    if (cell(r) == "Failed \u00b7 HTTP 400") failed_row = r;
  }
  ASSERT_GE(failed_row, 0);
  // The log of the first round is written and sent with the failure.
  ASSERT_TRUE(pump_until(
      [&] { return log_lines().size() == 4 && w->uploader->snapshot().jobs.size() == 1; }));

  w->uploads->refresh();
  ASSERT_TRUE(panel->can_retry());
  emit panel->retry_failed();
  ASSERT_TRUE(pump_until([&] { return settled(); }));
  EXPECT_EQ(stored_media(), 3u);
  EXPECT_TRUE(pump_until([&] { return card0().status == "Uploaded"; }, 5s))
      << "the window still reads " << card0().status.toStdString();
  EXPECT_EQ(card0().counts.toStdString(), "3 files, each checked against its checksum.");
  EXPECT_EQ(cell(failed_row).toStdString(), "Uploaded");
  EXPECT_EQ(window().result_title().toStdString(), "Upload complete");

  w->uploads->refresh();
  EXPECT_TRUE(panel->progress_text().startsWith("3 of 3 files"))
      << panel->progress_text().toStdString();
  ASSERT_EQ(panel->counters().size(), 3);
  EXPECT_EQ(panel->counters()[2].toStdString(), "Uploaded 3");
  EXPECT_EQ(panel->status().toStdString(), "Uploaded");
}

// A batch whose photos all went up and whose transfer log's upload a quit cut (its trail ended
// as the log was queued): after the restart the panel never counts the log as a file (no row,
// count, size or remaining file, not even as one to resume), and the log goes up unasked.
TEST_F(CloudWiring, ALogCutByAQuitIsNoFileAfterTheRestartAndGoesUp) {
  ASSERT_NO_FATAL_FAILURE(build("log-quit"));
  const std::string log_puts = "PUT /media/log-quit/Transfer%20logs/";
  ASSERT_TRUE(peer_->fault(0, 1, log_puts, "stall", 3'600'000));
  ASSERT_NO_FATAL_FAILURE(ingest(card(2, 4000)));
  ASSERT_TRUE(pump_until(
      [&] { return peer_->requests(log_puts) == 1 && w->ingest_ui->pending_trails() == 0; }));
  EXPECT_EQ(stored_media(), 2u);
  w->end_run();
  w.reset();
  // What the restart finds: the log still queued, and no trail that would know it for a log.
  auto queued = cloud::upload::parse(test::read_file(cfg / "uploads.json"));
  ASSERT_TRUE(queued) << queued.error().text();
  ASSERT_EQ(queued->size(), 1u);
  ASSERT_EQ(queued->at(0).path.extension(), ".csv");
  ASSERT_FALSE(fs::exists(cfg / "cloud-logs.json"));

  // The log's upload after the restart is answered after a while, so the panel is seen with it
  // in flight.
  ASSERT_TRUE(peer_->fault(0, 1, log_puts, "stall", 1'500));
  ASSERT_NO_FATAL_FAILURE(build("log-quit"));
  std::set<std::string> shown;
  bool seen_in_flight = false;
  auto look = [&] {
    const auto snap = w->uploader->snapshot();
    w->uploads->refresh();
    seen_in_flight =
        seen_in_flight || std::ranges::any_of(snap.jobs, &cloud::upload::JobView::active);
    std::vector<std::string> counters;
    for (const auto& c : panel->counters()) counters.push_back(c.toStdString());
    shown.insert(fmt::format("{} | {} | {} | {} rows", panel->status().toStdString(),
                             panel->progress_text().toStdString(), fmt::join(counters, ", "),
                             panel->rows().rows().size()));
    return snap.jobs.empty();
  };
  EXPECT_TRUE(pump_until(look, 30s)) << "the log is still queued";
  look();
  EXPECT_TRUE(seen_in_flight);
  EXPECT_EQ(shown, std::set<std::string>(
                       {"Nothing to upload |  | Remaining 0, Failed 0, Uploaded 0 | 0 rows"}));

  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(cfg / "logs")) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  cloud::s3::Client client(account, peer_->options().secret);
  auto sent =
      client.send("GET", "log-quit/Transfer logs/" + logs[0].filename().string(), {}, {}, {});
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 200);
  EXPECT_EQ(sent->body, test::read_file(logs[0]));
  EXPECT_EQ(peer_->requests(log_puts), 2);
  EXPECT_EQ(stored_media(), 2u);
}

// The Primary's copy of a clip changed where it lies (its size and time kept) while its upload
// from the first ingest still waits: the ingest of the same card again finds it already there by
// its hash list's record, and the upload, resumed, reads it differently from the checksum of the
// first transfer. Its row says what to do about that copy, and the notice no longer says that
// every file is on the Primary; a Retry in the Cloud backup sidebar fails the same way.
TEST_F(CloudWiring, AChangedPrimaryCopyIsNamedAndNeverSaidToBeThere) {
  ASSERT_NO_FATAL_FAILURE(build("changed"));
  const fs::path source = dir / "CARD";
  dir.write("CARD/CLIP_A.MOV", std::string(3000, 'a'));
  dir.write("CARD/CLIP_C.MOV", std::string(5000, 'c'));
  const fs::path p1 = dir / "P1";
  fs::create_directories(p1);
  emit panel->pause();
  // The system notifications the wiring sends, as it sends them.
  std::vector<std::string> notified;
  w->progress_ui->notify_hook = [&notified, send = w->progress_ui->notify_hook](
                                    const std::string& title, const std::string& body) {
    notified.push_back(title + ": " + body);
    if (send) send(title, body);
  };
  auto run = [&] {
    w->ingest_ui->open();
    w->ingest_ui->set_source(ingest::Source{source, std::nullopt, std::nullopt});
    w->ingest_ui->set_dest(p1);
    w->ingest_ui->set_backup_cloud(account.id);
    window().set_finished(false);
    emit w->ingest_ui->window().start_ingest();
    ASSERT_TRUE(pump_until([&] { return window().finished(); }))
        << w->ingest_ui->window().message().toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(run());
  EXPECT_EQ(window().notice_body().toStdString(), "Every file is on P1.");
  // Its uploads from P1 wait: the notification waits with them.
  EXPECT_TRUE(notified.empty()) << notified.front();

  // The copy changes where it lies; its size and modification time stay.
  fs::path copy;
  for (auto it = fs::recursive_directory_iterator(p1); it != decltype(it)(); ++it) {
    if (it->path().filename() == "CLIP_C.MOV") copy = it->path();
  }
  ASSERT_FALSE(copy.empty());
  struct stat before {};
  ASSERT_EQ(::stat(copy.c_str(), &before), 0);
  { std::ofstream(copy, std::ios::binary | std::ios::trunc) << std::string(5000, 'x'); }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);

  ASSERT_NO_FATAL_FAILURE(run());
  int row = -1;
  for (int r = 0; r < window().file_rows().rows().size(); ++r) {
    if (window().file_rows().at(r).name.startsWith("CLIP_C")) row = r;
  }
  ASSERT_GE(row, 0);
  auto at = [&](int column) { return window().file_rows().at(row).cells->at(column).text; };
  EXPECT_EQ(at(0).toStdString(), "Skipped \u00b7 already there");
  emit panel->resume();
  const std::string failed =
      "Failed \u00b7 The copy on P1 no longer matches the card: remove it and ingest the card "
      "again";
  const std::string notice =
      "The copy of CLIP_C.MOV on P1 no longer matches the card: remove it and ingest the card "
      "again.";
  ASSERT_TRUE(pump_until([&] { return at(1).startsWith("Failed"); })) << at(1).toStdString();
  EXPECT_EQ(at(1).toStdString(), failed);
  EXPECT_EQ(window().notice_body().toStdString(), notice);
  EXPECT_EQ(window().notice_tone(), 2);
  // The first run's notification went out when the second began, with its words then; the
  // second's goes out with the words its window ends with, never "Every file is on P1.".
  ASSERT_TRUE(pump_until([&] { return notified.size() == 2; })) << notified.size();
  EXPECT_EQ(notified[0], "Transfer complete: Every file is on P1.");
  EXPECT_EQ(notified[1], "Transfer complete: " + notice);

  // Retried: the copy is still not the card's, and both say so again.
  w->uploads->refresh();
  ASSERT_TRUE(panel->can_retry());
  test::LogCapture log;
  emit panel->retry_failed();
  ASSERT_TRUE(pump_until([&] {
    return log.text().find("reads differently from the transfer's checksum") != std::string::npos;
  })) << log.text();
  pump_for(1500ms);  // the window's next look at the queue
  EXPECT_EQ(at(1).toStdString(), failed);
  EXPECT_EQ(window().notice_body().toStdString(), notice);
}

// An account removed in Preferences while its uploads wait: they fail as the confirmation says,
// nothing more is queued for the account (its transfer log is written here, never queued), and
// one Cancel all empties the queue for good.
TEST_F(CloudWiring, RemovingAnAccountLeavesNothingQueuedForIt) {
  ASSERT_NO_FATAL_FAILURE(build("removed"));
  emit panel->pause();
  ASSERT_NO_FATAL_FAILURE(ingest(card(2, 4000)));
  ASSERT_TRUE(pump_until([&] { return w->uploader->snapshot().jobs.size() == 2; }));

  // Preferences › Cloud on the account's provider, its row's Remove, and the confirmation.
  w->windows->prefs->open_cloud(static_cast<int>(account.provider));
  emit w->windows->prefs_dialog->account_remove(0);
  ASSERT_TRUE(press("Remove"));
  ASSERT_TRUE(pump_until([&] { return settings.cloud.accounts.empty(); }));
  emit panel->resume();
  std::vector<std::string> failed;
  ASSERT_TRUE(pump_until([&] { return (failed = log_lines()).size() == 3; }));
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NE(failed[i].find(",failed: the cloud account was removed"), std::string::npos)
        << failed[i];
  }
  pump_for(5s);  // trail ticks
  const auto snap = w->uploader->snapshot();
  EXPECT_EQ(snap.jobs.size(), 2u) << "a job was queued for the removed account";
  for (const auto& j : snap.jobs) EXPECT_EQ(fs::path(*j.path).extension(), ".JPG") << *j.path;

  w->uploads->refresh();
  emit panel->cancel_all();
  ASSERT_TRUE(press("Stop backup"));
  ASSERT_TRUE(pump_until([&] { return w->uploader->snapshot().jobs.empty(); }, 5s));
  pump_for(5s);  // trail ticks: the log is written again with the cancels, and not queued
  EXPECT_TRUE(w->uploader->snapshot().jobs.empty()) << "one Cancel all left the queue empty";
  EXPECT_EQ(w->ingest_ui->pending_trails(), 0u);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 1; i < 3; ++i) EXPECT_NE(lines[i].find(",cancelled"), std::string::npos);
  EXPECT_EQ(peer_->requests("PUT /media/removed/"), 0);
}

// A batch of many photos with a quit while it uploads and a resume after the restart: the
// batch's log, cloud-logs.json and the bucket agree file by file.
TEST_F(CloudWiring, ABatchQuitAndResumedEndsWithTheLogAndTheBucketAgreeing) {
  const int files = 1000;
  ASSERT_NO_FATAL_FAILURE(build("quit-resume"));
  const fs::path source = card(files, 3000);
  ASSERT_NO_FATAL_FAILURE(ingest(source));
  ASSERT_TRUE(pump_until([&] { return stored_media() >= 300; }, 300s));
  // The quit: what main does after the event loop.
  w->end_run();
  w.reset();
  const size_t at_quit = stored_media();
  ASSERT_LT(at_quit, static_cast<size_t>(files)) << "the batch ended before the quit";
  ASSERT_TRUE(fs::exists(cfg / "cloud-logs.json")) << "the batch's log waits for its uploads";
  ASSERT_NO_FATAL_FAILURE(build("quit-resume"));
  emit panel->resume();
  ASSERT_TRUE(pump_until([&] { return settled(); }, 600s));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(files) + 1);
  std::set<std::string> keys;
  for (const auto& k : peer_->keys(account.path + "/")) {
    if (k.ends_with(".JPG")) keys.insert(k.substr(account.path.size() + 1));
  }
  // keys() lists up to a thousand keys: the photos alone fill it.
  EXPECT_EQ(keys.size(), static_cast<size_t>(files));
  size_t agreeing = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const size_t a = l.find(',') + 1, b = l.find(',', a);
    const bool in_bucket = keys.contains(l.substr(a, b - a));
    const bool says_there =
        l.find(",uploaded,") != std::string::npos || l.find(",already there,") != std::string::npos;
    EXPECT_TRUE(in_bucket && says_there) << l;
    agreeing += in_bucket && says_there ? 1 : 0;
  }
  EXPECT_EQ(agreeing, static_cast<size_t>(files));
  EXPECT_FALSE(fs::exists(cfg / "cloud-logs.json")) << "no log waits any more";
  fmt::print("quit with {} of {} in the bucket; after the resume {} lines agree\n", at_quit, files,
             agreeing);
}

// Files waiting since the last session for a Resume, their account then removed in Preferences:
// the panel and the pill say they won't be uploaded, and offer no Resume for them.
TEST_F(CloudWiring, FilesHeldFromTheLastSessionOfARemovedAccountWontBeUploaded) {
  ASSERT_NO_FATAL_FAILURE(build("held-removed"));
  emit panel->pause();
  ASSERT_NO_FATAL_FAILURE(ingest(card(2, 4000)));
  ASSERT_TRUE(pump_until([&] { return w->uploader->snapshot().jobs.size() == 2; }));
  w->end_run();
  w.reset();
  ASSERT_NO_FATAL_FAILURE(build("held-removed"));
  ASSERT_TRUE(pump_until([&] {
    w->uploads->refresh();
    return panel->status_detail() == "since the last session";
  }));

  w->windows->prefs->open_cloud(static_cast<int>(account.provider));
  emit w->windows->prefs_dialog->account_remove(0);
  ASSERT_TRUE(press("Remove"));
  ASSERT_TRUE(pump_until([&] { return settings.cloud.accounts.empty(); }));
  w->uploads->refresh();
  EXPECT_EQ(panel->status().toStdString(), "Failed");
  EXPECT_EQ(panel->explanation().toStdString(),
            "2 files won't be uploaded: their account was removed.");
  EXPECT_EQ(panel->notice_title().toStdString(), "Cloud backup failed");
  EXPECT_EQ(panel->notice_text().toStdString(), "2 files");
  EXPECT_EQ(panel->counters(), (QStringList{"Remaining 0", "Failed 2", "Uploaded 0"}));
  EXPECT_FALSE(panel->can_retry());
  EXPECT_EQ(peer_->requests("PUT /media/held-removed/"), 0);
}

// Sixteen photos, eight of them in flight while the provider holds their answers, Pause, and the
// account removed in Preferences: at once every photo of the account reads as one it won't upload,
// with no Resume offered for them, the uploads in flight end while the provider still holds them,
// and a Resume never reads "Uploading" for the account that is gone.
TEST_F(CloudWiring, AnAccountRemovedWhilePausedEndsItsUploadsInFlightAtOnce) {
  ASSERT_NO_FATAL_FAILURE(build("removed-paused"));
  // Requests that would wait for the held answers for as long as the test runs; set before the
  // queue makes its first client.
  auto& limits = w->uploader->inner()->options.limits;
  limits.stall = std::chrono::milliseconds(600'000);
  limits.timeout = 600s;
  const std::string puts = "PUT /media/removed-paused/";
  ASSERT_TRUE(peer_->fault(0, 1000, puts, "stall", 600'000));
  ASSERT_NO_FATAL_FAILURE(ingest(card(16, 4000)));
  ASSERT_TRUE(pump_until([&] { return peer_->received(puts) == 8; }));
  emit panel->pause();
  auto in_flight = [&] {
    return std::ranges::count_if(w->uploader->inner()->flights,
                                 [](const cloud::upload::Flight& f) { return f.id != 0; });
  };
  ASSERT_EQ(in_flight(), 8);

  w->windows->prefs->open_cloud(static_cast<int>(account.provider));
  emit w->windows->prefs_dialog->account_remove(0);
  ASSERT_TRUE(press("Remove"));
  ASSERT_TRUE(pump_until([&] { return settings.cloud.accounts.empty(); }));
  auto expect_removed = [&] {
    w->uploads->refresh();
    EXPECT_EQ(panel->status().toStdString(), "Failed");
    EXPECT_EQ(panel->explanation().toStdString(),
              "16 files won't be uploaded: their account was removed.");
    EXPECT_EQ(panel->counters().join(" | ").toStdString(), "Remaining 0 | Failed 16 | Uploaded 0");
    EXPECT_FALSE(panel->paused()) << "Resume is offered";
    EXPECT_FALSE(panel->can_retry());
  };
  expect_removed();
  EXPECT_TRUE(pump_until([&] { return in_flight() == 0; }, 60s))
      << in_flight() << " uploads of the removed account still wait for the provider";
  EXPECT_EQ(peer_->confirmed(puts), 0);

  emit panel->resume();
  ASSERT_TRUE(pump_until([&] {
    const auto jobs = w->uploader->snapshot().jobs;
    return std::ranges::count_if(jobs, [](const auto& j) { return j.error.has_value(); }) == 16;
  }));
  expect_removed();
  EXPECT_EQ(peer_->requests(puts), 8) << "a photo of the removed account was sent after all";
}

// The application's upload queue gives up a request that moves no byte for a minute, as its
// outage then says ("Stalled: no data moved for 60 s; trying again").
TEST_F(CloudWiring, TheQueueGivesUpARequestStalledForAMinute) {
  ASSERT_NO_FATAL_FAILURE(build("stall-limit"));
  const auto stall = w->uploader->inner()->options.limits.stall;
  EXPECT_EQ(stall, std::chrono::milliseconds(60'000));
  EXPECT_EQ(cloud::upload::outage_text(cloud::s3::stalled_text(stall)),
            "Stalled: no data moved for 60 s; trying again");
}

// A batch's log is written, and its name saved in the waiting logs' file, before its upload is
// queued: a crash in between finds the log named and neither writes it again nor loses it. (New
// ends alone are saved behind the UI thread; this save is not.)
TEST_F(CloudWiring, TheLogIsNamedOnDiskBeforeItsUploadIsQueued) {
  ASSERT_NO_FATAL_FAILURE(build("log-named"));
  const fs::path file = cfg / "cloud-logs.json";
  int logs_queued = 0;
  std::vector<std::string> unnamed;
  w->uploader->inner()->options.before_enqueue = [&](const std::vector<cloud::upload::Job>& jobs) {
    for (const auto& j : jobs) {
      if (j.path.extension() != ".csv") continue;
      ++logs_queued;
      bool named = false;
      for (const auto& l : ingest::ui::load_pending_logs(file))
        named = named || l.written == j.path;
      if (!named) unnamed.push_back(j.path.string());
    }
  };
  ASSERT_NO_FATAL_FAILURE(ingest(card(2, 4000)));
  ASSERT_TRUE(pump_until([&] { return settled(); }, 60s));
  EXPECT_EQ(logs_queued, 1);
  EXPECT_TRUE(unnamed.empty()) << "queued before the waiting logs' file named it: " << unnamed[0];
  EXPECT_EQ(log_lines().size(), 3u);
}

// The timer's tick of the transfer-log trail works on a thread of its own: while its look at the
// batch is held there, the window's events still run; once let go, the log is written and its
// upload queued from that thread, not the window's.
TEST_F(CloudWiring, TheTrailsTickWorksOffTheWindowsThread) {
  ASSERT_NO_FATAL_FAILURE(build("log-behind"));
  const auto ui_thread = std::this_thread::get_id();
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  bool released = false;
  w->uploader->inner()->options.before_batch_progress = [&] {
    if (std::this_thread::get_id() == ui_thread) return;
    std::unique_lock lock(mu);
    if (released) return;
    held = true;
    cv.notify_all();
    cv.wait_for(lock, 60s, [&] { return released; });
  };
  std::atomic<int> logs_queued{0};
  std::atomic<int> logs_queued_on_ui{0};
  w->uploader->inner()->options.before_enqueue = [&](const std::vector<cloud::upload::Job>& jobs) {
    for (const auto& j : jobs) {
      if (j.path.extension() != ".csv") continue;
      ++logs_queued;
      if (std::this_thread::get_id() == ui_thread) ++logs_queued_on_ui;
    }
  };
  const auto release = [&] {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  };
  ASSERT_NO_FATAL_FAILURE(ingest(card(2, 4000)));
  // Not `settled()` here: its count of the waiting logs waits for the tick behind.
  const bool was_held = pump_until([&] {
    std::lock_guard lock(mu);
    return held;
  });
  if (!was_held) release();
  ASSERT_TRUE(was_held) << "no tick of the trail looked at the batch off the window's thread";
  bool answered = false;
  QTimer::singleShot(0, [&] { answered = true; });
  const bool answered_in_time = pump_until([&] { return answered; }, 10s);
  release();
  EXPECT_TRUE(answered_in_time) << "the window's events stood still while the trail's tick worked";
  ASSERT_TRUE(pump_until([&] { return settled(); }, 60s));
  EXPECT_EQ(logs_queued.load(), 1);
  EXPECT_EQ(logs_queued_on_ui.load(), 0) << "the log's upload was queued on the window's thread";
  EXPECT_EQ(log_lines().size(), 3u);
}

// The windows' timers never wait for the queue: while another thread holds it (as the save of a
// 100,000-job queue or a batch's look does), the Cloud backup panel's ticks and the Ingest
// window's refresh leave what they show and the window's events run on.
TEST_F(CloudWiring, TheWindowsTimersDoNotWaitForTheQueueAnotherThreadHolds) {
  ASSERT_NO_FATAL_FAILURE(build("held-queue"));
  w->ingest_ui->open();
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  bool released = false;
  std::thread holder([&] {
    auto& in = *w->uploader->inner();
    std::lock_guard queue(in.jobs_mu);
    // A change the panel's tick wants to show.
    in.changes.fetch_add(1, std::memory_order_release);
    std::unique_lock lock(mu);
    held = true;
    cv.notify_all();
    cv.wait_for(lock, 30s, [&] { return released; });
    held = false;
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return held; });
  }
  // Two of the Ingest window's refresh ticks (2 s) and several of the panel's (500 ms) later.
  std::optional<bool> answered_while_held;
  QTimer::singleShot(4500, [&] {
    std::lock_guard lock(mu);
    answered_while_held = held;
  });
  pump_until([&] { return answered_while_held.has_value(); }, 60s);
  {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  holder.join();
  ASSERT_TRUE(answered_while_held.has_value());
  EXPECT_TRUE(*answered_while_held) << "a timer of the windows waited for the queue's lock";
}

// The batch's waiting log is written when its facts change, and only then: a tick after the
// queue changed without an end (a Pause) leaves the file as it is (same inode and time); an end
// is written.
TEST_F(CloudWiring, TheWaitingLogIsWrittenWhenAnEndArrivesAndNotAtEveryTick) {
  ASSERT_NO_FATAL_FAILURE(build("log-writes"));
  const fs::path file = cfg / "cloud-logs.json";
  ASSERT_TRUE(peer_->fault(0, 1, "IMG_0003.JPG", "stall", 15'000));
  ASSERT_NO_FATAL_FAILURE(ingest(card(3, 4000)));
  auto ends = [&] {
    const auto logs = ingest::ui::load_pending_logs(file);
    return logs.size() == 1 ? logs[0].results.size() : size_t{0};
  };
  ASSERT_TRUE(pump_until([&] { return stored_media() >= 2 && ends() >= 2; }, 60s));
  const size_t known = ends();
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const size_t writes = w->ingest_ui->trail_file_writes();
  const auto mark = w->uploader->generation();
  emit panel->pause();
  ASSERT_TRUE(pump_until([&] { return w->uploader->generation() != mark; }));
  for (int i = 0; i < 3; ++i) w->ingest_ui->trail_tick();
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(w->ingest_ui->trail_file_writes(), writes);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced with nothing new";
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ends(), known);

  emit panel->resume();
  ASSERT_TRUE(pump_until([&] { return settled(); }, 60s));
  EXPECT_GT(w->ingest_ui->trail_file_writes(), writes) << "the last end was never written";
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_NE(lines[i].find(",uploaded,"), std::string::npos);
}

// A file refused once, then retried while another upload of its batch still runs: the waiting
// log's file says "failed" for it, then "uploaded" once the retry has gone up (an end laid out
// again when it changes, not kept from its first arrival).
TEST_F(CloudWiring, TheWaitingLogTakesAnEndThatChangesAfterARetry) {
  ASSERT_NO_FATAL_FAILURE(build("log-retry"));
  const fs::path file = cfg / "cloud-logs.json";
  ASSERT_TRUE(peer_->fault(403, 1, "PUT *IMG_0001.JPG"));
  ASSERT_TRUE(peer_->add_fault(0, 1, "PUT *IMG_0002.JPG", "stall", 8'000));
  ASSERT_NO_FATAL_FAILURE(ingest(card(2, 4000)));
  auto end_of_first = [&]() -> std::optional<cloud::upload::JobEnd::Kind> {
    for (const auto& l : ingest::ui::load_pending_logs(file)) {
      for (const auto& r : l.results) {
        if (r.key.ends_with("/IMG_0001.JPG")) return r.end.kind;
      }
    }
    return std::nullopt;
  };
  using Kind = cloud::upload::JobEnd::Kind;
  ASSERT_TRUE(pump_until([&] { return end_of_first() == Kind::Failed; }, 60s));
  emit panel->retry_failed();
  ASSERT_TRUE(pump_until([&] { return end_of_first() == Kind::Uploaded; }, 15s))
      << "the waiting log still says the retried file failed";
  EXPECT_TRUE(fs::exists(file)) << "the batch's log waits for the stalled upload";
  ASSERT_TRUE(pump_until([&] { return settled(); }, 60s));
  EXPECT_EQ(stored_media(), 2u);
}

// Cancel all of a long queue of a batch, the application quit right after it or once the batch's
// transfer log has taken the ends: uploads.json keeps the cancelled ends only while the log does
// not hold them (the quit writes the log of a batch whose uploads have all ended, so it leaves
// none), and after the restart nothing is queued or offered to Resume, the log says "cancelled"
// for every photo and the bucket holds none.
TEST_F(CloudWiring, ACancelAllOfALongQueueKeepsItsEndsOnlyUntilTheLogHoldsThem) {
  const int files = 400;
  struct Case {
    const char* what;
    bool quit_at_once;
  } cases[] = {{"quit right after the cancel", true}, {"quit once the log took the ends", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefix = "cancel-all-" + std::to_string(++n);
    ASSERT_NO_FATAL_FAILURE(build(prefix));
    emit panel->pause();
    fs::remove_all(dir / "CARD");
    ASSERT_NO_FATAL_FAILURE(ingest(card(files, 100)));
    ASSERT_TRUE(pump_until([&] { return w->uploader->snapshot().jobs.size() == files; }));
    w->uploads->refresh();
    emit panel->cancel_all();
    ASSERT_TRUE(press("Stop backup"));
    // No photo is left in the queue. The batch's transfer log, which the trail queues once the
    // cancel's ends are in, may already wait there (the queue is paused): it is no file of the
    // batch.
    ASSERT_TRUE(pump_until([&] {
      const auto jobs = w->uploader->snapshot().jobs;
      return std::all_of(jobs.begin(), jobs.end(), [](const auto& j) { return j.log; });
    }));
    EXPECT_EQ(w->uploader->snapshot().cancelled, static_cast<uint64_t>(files));
    const fs::path file = cfg / "uploads.json";
    // The photos queued in the file, the ends it keeps, and the transfer logs queued in it (the
    // batch's, paused, once it holds the ends).
    struct InFile {
      size_t photos = 0, ends = 0, logs = 0;
    };
    auto in_file = [&] {
      std::vector<cloud::upload::Ended> ended;
      auto queued = cloud::upload::parse(test::read_file(file), &ended);
      EXPECT_TRUE(queued) << queued.error().text();
      InFile f{.ends = ended.size()};
      if (queued) {
        for (const auto& j : *queued) {
          f.photos += j.path.extension() == ".JPG" ? 1 : 0;
          f.logs += j.log ? 1 : 0;
        }
      }
      return f;
    };
    if (!c.quit_at_once) {
      EXPECT_TRUE(pump_until([&] {
        const InFile f = in_file();
        return f.photos == 0 && f.ends == 0;
      })) << in_file().ends
          << " ends still in the queue's file";
    }
    w->end_run();
    w.reset();
    const InFile after = in_file();
    EXPECT_EQ(after.photos, 0u);
    // Quit before the trail's tick came: the quit writes the batch's log, which then holds the
    // ends, and its upload waits in the file (paused) in their place.
    EXPECT_EQ(after.ends, 0u) << "the quit left the cancelled ends in the queue's file";
    EXPECT_EQ(after.logs, 1u) << "the batch's transfer log is not queued";

    ASSERT_NO_FATAL_FAILURE(build(prefix));
    w->uploads->refresh();
    EXPECT_EQ(panel->status().toStdString(), "Nothing to upload");
    EXPECT_FALSE(panel->paused());
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(files) + 1);
    size_t cancelled = 0;
    for (size_t i = 1; i < lines.size(); ++i)
      cancelled += lines[i].find(",cancelled") != std::string::npos ? 1 : 0;
    EXPECT_EQ(cancelled, static_cast<size_t>(files));
    w->uploader->flush();
    EXPECT_EQ(in_file().photos, 0u);
    EXPECT_EQ(in_file().ends, 0u);
    EXPECT_EQ(stored_media(), 0u);
    w->end_run();
    w.reset();
  }
}
