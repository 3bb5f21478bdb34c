// The cloud-backup panel's actions against the local S3 server (s3rver behind AWS's signature
// check), raised on CloudState as the panel's buttons and rows raise them: pause, resume and
// retry, and cancelling the upload in flight, after which no unfinished multipart upload may be
// left in the bucket, whatever ended its transfer first.
#include <gtest/gtest.h>

#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/main_window_harness.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/wiring/uploads_ui.hpp"
#include "engine/cloud/uploader.hpp"
#include "support/peers.hpp"
#include "support/s3_peer.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace std::chrono_literals;
using cloud::upload::Job;
using cloud::upload::Uploader;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

class PanelTest : public test::S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    dialogs::set_engine(&test::engine());
    window = app::AppWindow::create(test::engine());
    ASSERT_TRUE(window);
    cloud = test::global<bridge::CloudState>("CloudState");
    cloud->set_panel_open(true);
    cloud->set_shown_list(0);
    settings::CloudAccount a = account();
    a.connected = true;
    settings.cloud.accounts = {a};
    cloud::upload::Options o;
    // Long enough that a transfer ended by failed parts is seen waiting before its next try.
    o.outage_wait = 3s;
    o.limits.timeout = 5s;
    start(peer_->options().secret, o);
  }
  // The queue of uploads.json with the account of `settings` and `secret` as its key, and the
  // panel's controller on it, as at start-up.
  void start(const std::string& secret, const cloud::upload::Options& o) {
    up = Uploader::start_with(
        dir / "uploads.json", settings.cloud.accounts,
        [secret](const std::string&) -> Result<std::string> { return secret; }, o);
    uploads_ui::UploadsUi::Options ui_options;
    ui_options.tick = 100ms;
    auto made = uploads_ui::UploadsUi::create(*window, *up, settings, ui_options);
    ASSERT_TRUE(made) << made.error().text();
    ui = *made;
  }
  void TearDown() override {
    if (peer_) peer_->fault(0, 0);
    ui.reset();
    if (up) up->cancel_all();
    if (cloud) cloud->set_panel_open(false);
  }

  // Runs the event loop until `done`, at most `limit`.
  static bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  fs::path make_file(const std::string& name, uint64_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    std::mt19937 rng(seed);
    for (auto& c : bytes) c = static_cast<char>('a' + rng() % 26);
    return dir.write(name, bytes);
  }
  Job job_for(const fs::path& p, const std::string& key) {
    return Job::for_file("acct-1", p, key, std::nullopt).value();
  }
  bool idle() { return up->snapshot().jobs.empty(); }
  bool stored(const std::string& key) {
    auto h = cloud::s3::Client(account(), peer_->options().secret).head_object(key);
    return h && h->has_value();
  }
  // The bucket's unfinished multipart uploads, as its "?uploads" listing names them.
  bool open_uploads() {
    auto list = cloud::s3::Client(account(), peer_->options().secret)
                    .send("GET", "", {{"uploads", ""}}, {}, {});
    return !list || list->body.find("<Upload>") != std::string::npos;
  }
  // The queued job's multipart upload was opened and checkpointed.
  bool upload_opened() {
    auto js = cloud::upload::parse(test::read_file(dir / "uploads.json"));
    return js && !js->empty() && js->at(0).upload_id;
  }
  // The id of the row whose cancel button shows (the upload in flight), or 0.
  int active_row() {
    ui->refresh();
    for (const auto& r : cloud->rows().rows()) {
      if (r.active) return r.id;
    }
    return 0;
  }

  test::TempDir dir;
  settings::Settings settings;
  std::optional<Uploader> up;
  std::unique_ptr<app::AppWindow> window;
  bridge::CloudState* cloud = nullptr;
  std::shared_ptr<uploads_ui::UploadsUi> ui;
};

}  // namespace

TEST_F(PanelTest, PauseResumeAndRetryThroughThePanel) {
  emit cloud->pause();
  EXPECT_EQ(cloud->status(), "Paused");
  EXPECT_TRUE(cloud->paused());
  const int before = peer_->requests("panel-paused/");
  ASSERT_TRUE(up->enqueue({job_for(make_file("p.mov", 100), "panel-paused/p.mov")}));
  QTest::qWait(500);
  EXPECT_EQ(peer_->requests("panel-paused/"), before) << "nothing goes up while paused";
  EXPECT_EQ(cloud->notice_title(), "Cloud backup paused");
  emit cloud->resume();
  ASSERT_TRUE(pump_until([&] { return idle(); }));
  EXPECT_TRUE(stored("panel-paused/p.mov"));
  ASSERT_TRUE(pump_until([&] { return cloud->status() == "Uploaded"; }));
  EXPECT_FALSE(cloud->notice_shown());

  // A refused upload fails; Retry sends it again.
  ASSERT_TRUE(peer_->fault(403, 1, "PUT"));
  ASSERT_TRUE(up->enqueue({job_for(make_file("r.mov", 100, 2), "panel-retry/r.mov")}));
  ASSERT_TRUE(pump_until([&] { return cloud->status() == "Failed"; }));
  EXPECT_TRUE(cloud->can_retry());
  EXPECT_EQ(cloud->notice_title(), "Cloud backup failed");
  cloud->set_shown_list(1);
  emit cloud->filter_changed();
  ASSERT_EQ(cloud->rows().rows().size(), 1);
  EXPECT_EQ(cloud->rows().at(0).detail,
            "The keys don't give access to this bucket: check the account in Preferences › "
            "Cloud (HTTP 403)");
  emit cloud->retry_failed();
  ASSERT_TRUE(pump_until([&] { return idle(); }));
  EXPECT_TRUE(stored("panel-retry/r.mov"));
  ASSERT_TRUE(pump_until([&] { return cloud->status() == "Uploaded"; }));
  EXPECT_EQ(cloud->rows().rows().size(), 0) << "no failed uploads left";
  EXPECT_EQ(cloud->empty_text(), "No failed uploads.");
}

// A file the provider refused for its keys (the server's own signature check, not a stand-in)
// says what to do, and after a quit and a start it is still failed with that reason: it is not
// sent again, nor shown waiting, until Retry.
TEST_F(PanelTest, AFileRefusedBeforeAQuitStaysFailedWithItsReasonAfterARestart) {
  ui.reset();
  up->shut_down();
  cloud::upload::Options o;
  o.limits.timeout = 5s;
  const QString why = QString::fromUtf8(
      "The keys don't give access to this bucket: check the account in Preferences › Cloud "
      "(SignatureDoesNotMatch, HTTP 403)");
  auto expect_failed = [&](const char* when) {
    SCOPED_TRACE(when);
    ui->refresh();
    EXPECT_EQ(cloud->status(), "Failed");
    EXPECT_EQ(cloud->notice_title(), "Cloud backup failed");
    EXPECT_EQ(cloud->counters().value(1), "Failed 1");
    EXPECT_TRUE(cloud->can_retry());
    cloud->set_shown_list(1);  // the failed list: a failed file is no remaining one
    emit cloud->filter_changed();
    ASSERT_EQ(cloud->rows().rows().size(), 1);
    EXPECT_EQ(cloud->rows().at(0).status, "Failed");
    EXPECT_EQ(cloud->rows().at(0).detail, why);
  };

  ASSERT_NO_FATAL_FAILURE(start("not the account's secret", o));
  ASSERT_TRUE(up->enqueue({job_for(make_file("k.mov", 100, 3), "panel-keys/k.mov")}));
  ASSERT_TRUE(pump_until([&] { return cloud->status() == "Failed"; }));
  expect_failed("before the quit");

  // Quit, then start again with the right keys.
  ui.reset();
  up->shut_down();
  const int sent = peer_->requests("panel-keys/");
  ASSERT_NO_FATAL_FAILURE(start(peer_->options().secret, o));
  expect_failed("after the restart");
  emit cloud->resume();
  QTest::qWait(500);
  EXPECT_EQ(peer_->requests("panel-keys/"), sent) << "sent again unasked";
  expect_failed("after Resume");

  emit cloud->retry_failed();
  ASSERT_TRUE(pump_until([&] { return idle(); }));
  EXPECT_TRUE(stored("panel-keys/k.mov"));
}

// The row's cancel button on the upload in flight while its parts are under way (answered, or
// failing), and Cancel all through its confirmation while they are under way, after a pause
// ended the transfer and after failed parts ended it: the file never appears in the bucket and
// no unfinished upload is left behind.
TEST_F(PanelTest, CancellingTheUploadInFlightLeavesNoUploadInTheBucket) {
  enum class Before { Nothing, Pause, Failure };
  struct Case {
    const char* what;
    int status;  // of the stalled part requests; 0 answers them normally
    int stall_ms;
    Before before;
    bool all;  // Cancel all rather than the row's cancel button
  } cases[] = {
      {"the row, parts under way", 0, 300, Before::Nothing, false},
      {"the row, parts failing", 503, 1000, Before::Nothing, false},
      {"cancel all, parts under way", 0, 300, Before::Nothing, true},
      {"cancel all after a pause ended the transfer", 0, 300, Before::Pause, true},
      {"cancel all after failed parts ended the transfer", 503, 300, Before::Failure, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = "panel-cancel/" + std::to_string(++n) + ".mov";
    ASSERT_TRUE(peer_->fault(c.status, 1000, "partNumber=", "stall", c.stall_ms));
    // The request that completes the upload is held past the test's end, so that however late
    // the pause or the cancel comes on a busy machine, the file is still on its way and never in
    // the bucket before it.
    ASSERT_TRUE(peer_->add_fault(0, 1000, "POST /media/" + key + "?uploadId=", "stall", 3'600'000));
    const int parts = peer_->requests("partNumber=");
    ASSERT_TRUE(
        up->enqueue({job_for(make_file(std::to_string(n) + ".mov", 40 * MiB + 1, n), key)}));
    int id = 0;
    ASSERT_TRUE(pump_until([&] {
      id = active_row();
      return upload_opened() && peer_->requests("partNumber=") > parts && id != 0;
    }));
    if (c.before == Before::Pause) {
      emit cloud->pause();
      ASSERT_TRUE(pump_until([&] { return active_row() == 0; })) << "the transfer ended";
      EXPECT_TRUE(upload_opened()) << "a pause keeps the upload to resume it";
    } else if (c.before == Before::Failure) {
      ASSERT_TRUE(pump_until([&] {
        return active_row() == 0 &&
               cloud->explanation().startsWith("The provider is busy (HTTP 503)");
      })) << "the failed parts ended the transfer";
      EXPECT_TRUE(upload_opened()) << "the upload is kept to try again";
    }
    if (c.all) {
      emit cloud->cancel_all();
      QObject* box = dialogs::current_dialog();
      ASSERT_NE(box, nullptr);
      QObject* button = test::find(qobject_cast<QQuickWindow*>(box)->contentItem(),
                                   QStringLiteral("button:Stop backup"));
      ASSERT_NE(button, nullptr);
      QMetaObject::invokeMethod(button, "clicked");
    } else {
      emit cloud->cancel(id);
    }
    ASSERT_TRUE(pump_until([&] { return idle(); }));
    ASSERT_TRUE(pump_until([&] { return !open_uploads(); }))
        << "an unfinished upload was left at the provider";
    EXPECT_FALSE(stored(key));
    peer_->fault(0, 0);
    emit cloud->resume();
    EXPECT_TRUE(cloud->rows().rows().empty());
    EXPECT_EQ(cloud->status(), "Cancelled");
    EXPECT_EQ(cloud->empty_text(), "Nothing waiting to upload.");
  }
}

// A cancel that the provider's answer overtakes, and one that stops a clip of three parts while
// their bodies go out: until the lane knows how the transfer ended, the panel reads
// "Cancelling…" (state, pill and the file's row, no cancel offered again), never "cancelled";
// then it says what the bucket holds.
TEST_F(PanelTest, ACancelReadsCancellingUntilItIsKnown) {
  struct Case {
    const char* what;
    uint64_t size;
    const char* slowed;  // the requests held, after the key
    const char* mode;
    int ms;
    bool stored;
    const char* status;
    const char* explanation;
  } cases[] = {
      {"a single PUT whose body is out", 100'000, "", "stall", 3'000, true, "Uploaded",
       "Every file was checked against its checksum. The cancel came after the file was sent: it "
       "is uploaded."},
      {"a clip of three parts going out", 22'000'000, "?partNumber=", "hold", 4'000, false,
       "Cancelled", "Nothing was uploaded: 1 file cancelled."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = "panel-late/" + std::to_string(++n) + ".mov";
    ASSERT_TRUE(peer_->fault(0, 10, "PUT /media/" + key + c.slowed, c.mode, c.ms));
    ASSERT_TRUE(up->enqueue(
        {job_for(make_file("late" + std::to_string(n) + ".mov", c.size, 70 + n), key)}));
    const int requests = c.size > 16 * MiB ? 3 : 1;
    int id = 0;
    ASSERT_TRUE(pump_until([&] {
      id = active_row();
      return peer_->requests("PUT /media/" + key) == requests && id != 0;
    }));
    // A single PUT's whole body read by the server: only its answer is awaited.
    if (c.stored) {
      ASSERT_TRUE(pump_until([&] { return peer_->received("PUT /media/" + key) == 1; }));
    }
    std::this_thread::sleep_for(300ms);
    emit cloud->cancel(id);

    EXPECT_EQ(cloud->status(), "Cancelling\u2026");
    EXPECT_EQ(cloud->explanation(),
              "Waiting for the provider's answer: a file it took before the cancel stays "
              "uploaded.");
    EXPECT_EQ(cloud->notice_title(), "Cancelling cloud backup");
    EXPECT_EQ(cloud->counters(), QStringList({"Remaining 1", "Failed 0", "Uploaded 0"}));
    EXPECT_FALSE(cloud->can_cancel()) << "nothing is left to cancel";
    ASSERT_EQ(cloud->rows().rows().size(), 1);
    EXPECT_EQ(cloud->rows().at(0).status, "Cancelling\u2026");
    EXPECT_FALSE(cloud->rows().at(0).active) << "no cancel button on it again";
    EXPECT_FALSE(cloud->explanation().contains("cancelled"));

    ASSERT_TRUE(pump_until([&] { return idle(); }));
    ui->refresh();
    EXPECT_EQ(cloud->status(), c.status);
    EXPECT_EQ(cloud->explanation(), c.explanation);
    EXPECT_EQ(stored(key), c.stored);
    EXPECT_FALSE(open_uploads()) << "an unfinished upload was left at the provider";
    peer_->fault(0, 0);
  }
}

// A batch of the last session resumed with one of its five files left: the panel counts the
// batch as the user started it, the files that ended before the quit (three uploaded, one
// cancelled) beside the one uploaded now, and says of the one file held that it wasn't uploaded.
// So it does too while an earlier batch's transfer log, read back from the queue's file, is
// still going up at the Resume (a log is no file of this session's).
TEST_F(PanelTest, AResumedBatchCountsAsItWasStarted) {
  for (const bool with_log : {false, true}) {
    SCOPED_TRACE(with_log ? "a transfer log goes up meanwhile" : "nothing else queued");
    const std::string folder = with_log ? "resumed-log" : "resumed";
    ui.reset();
    up->shut_down();
    std::vector<cloud::upload::Ended> ended;
    for (int i = 1; i <= 4; ++i) {
      Job j = job_for(make_file(fmt::format("before{}.mov", i), 1000, 90 + i),
                      fmt::format("{}/before{}.mov", folder, i));
      j.id = static_cast<uint64_t>(i);
      j.batch = 7;
      ended.push_back(
          {j, i == 4 ? cloud::upload::JobEnd::cancelled() : cloud::upload::JobEnd::uploaded()});
    }
    std::vector<Job> queued;
    if (with_log) {
      // Answered once the batch's file is in: it is still queued, in flight, at the Resume.
      ASSERT_TRUE(
          peer_->fault(0, 1, "PUT /media/resumed-log/Transfer%20logs/", "stall", 3'600'000));
      Job log = job_for(make_file("log.csv", 300, 98), "resumed-log/Transfer logs/log.csv");
      log.id = 6;
      log.log = true;
      log.keep_existing = true;
      queued.push_back(log);
    }
    Job left = job_for(make_file("left.mov", 2000, 99), folder + "/left.mov");
    left.id = 5;
    left.batch = 7;
    queued.push_back(left);
    cloud::upload::write_text(
        dir / "uploads.json",
        cloud::upload::with_ended(cloud::upload::to_json(queued).value(), ended));
    cloud::upload::Options o;
    o.limits.timeout = 5s;
    ASSERT_NO_FATAL_FAILURE(start(peer_->options().secret, o));
    EXPECT_EQ(cloud->explanation(),
              "1 file wasn't uploaded when Korvel last quit. Resume to finish it.");
    if (with_log) {
      ASSERT_TRUE(pump_until(
          [&] { return peer_->requests("PUT /media/resumed-log/Transfer%20logs/") == 1; }));
    }

    emit cloud->resume();
    ASSERT_TRUE(pump_until([&] {
      const auto jobs = up->snapshot().jobs;
      return std::ranges::all_of(jobs, &cloud::upload::JobView::log);
    }));
    EXPECT_EQ(up->snapshot().jobs.size(), with_log ? 1u : 0u);
    ui->refresh();
    EXPECT_TRUE(stored(folder + "/left.mov"));
    EXPECT_EQ(cloud->status(), "Uploaded");
    EXPECT_EQ(cloud->status_detail(), "4 uploaded · 1 cancelled");
    EXPECT_TRUE(cloud->progress_text().startsWith("4 of 5 files · "))
        << cloud->progress_text().toStdString();
    EXPECT_EQ(cloud->counters(), QStringList({"Remaining 0", "Failed 0", "Uploaded 4"}));
    ASSERT_TRUE(peer_->fault(0, 0));
  }
}
