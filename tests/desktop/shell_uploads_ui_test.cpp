// The cloud-backup panel's controller on a real upload queue without a worker, driving the main
// window's CloudState: the state table with its pill, the transfer rate on a clock of the test's,
// time left, account lines, the three lists with their empty texts, what a closed panel writes,
// unchanged rows, and the handlers. What only the worker changes (the job in flight and its
// bytes, failures, the outage, finished uploads) is laid over the queue's own snapshot.
#include <gtest/gtest.h>

#include <QtCore/QMetaProperty>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/wiring/uploads_ui.hpp"
#include "engine/cloud/uploader.hpp"
#include "main_window_harness.hpp"
#include "support/temp_dir.hpp"

// Registers the statically linked QML module, which the main window and its CloudState come from.
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace std::chrono_literals;
using cloud::upload::Job;
using cloud::upload::Snapshot;
using cloud::upload::Uploader;
using settings::CloudAccount;
using settings::Provider;
using uploads_ui::UploadsUi;

namespace {

// The defaults give a connected account without a prefix, so a case names only what it is about.
CloudAccount account(std::string id, Provider p = Provider::S3Compatible,
                     std::string bucket = "media", std::string prefix = "", bool connected = true) {
  CloudAccount a;
  a.id = std::move(id);
  a.provider = p;
  a.bucket = std::move(bucket);
  a.path = std::move(prefix);
  a.connected = connected;
  return a;
}

// The file name is the last part of both path and key. The account defaults to the one the fixture
// puts in the settings; another id makes a job whose account is not there.
Job job(const std::string& name, uint64_t size, std::string acct = "acct-1") {
  Job j;
  j.account = std::move(acct);
  j.path = "/shoot/A001/" + name;
  j.key = "A001/" + name;
  j.size = size;
  j.mtime_ms = 1000;
  return j;
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Each test works on one queue file, one queue, one window and one controller. The queue and
// controller are made on demand, so a test can first change the accounts or write the queue file.
// Snapshots pass through the worker function, which stands in for the upload thread, and time is
// the member now, moved by hand.
class UploadsUiTest : public ::testing::Test {
 public:
  // CloudState belongs to the shared engine and keeps its values from test to test. The panel,
  // pill, status and rows are therefore put back to a known start before a controller is made.
  void SetUp() override {
    (void)test::engine();
    dialogs::set_engine(&test::engine());
    window = app::AppWindow::create(test::engine());
    ASSERT_TRUE(window);
    cloud = test::global<bridge::CloudState>("CloudState");
    ASSERT_NE(cloud, nullptr);
    cloud->set_panel_open(false);
    cloud->set_shown_list(0);
    cloud->set_notice_shown(false);
    cloud->set_notice_tone(bridge::tone::Accent);
    cloud->set_notice_title({});
    cloud->set_notice_text({});
    cloud->set_status({});
    cloud->rows().replace_all({});
    settings.cloud.accounts = {account("acct-1")};
  }
  // The controller goes first, while the window, queue and settings it was created on still exist.
  // A dialog left open is closed and its events handled, so the next test does not find it as the
  // current one.
  void TearDown() override {
    ui.reset();
    if (auto* d = dialogs::current_dialog()) qobject_cast<QWindow*>(d)->close();
    QCoreApplication::processEvents();
    cloud->set_panel_open(false);
    cloud->set_shown_list(0);
  }

  // A new window, queue and panel state for the next case of a table.
  void fresh() {
    // TearDown has ended the controller before its queue is destroyed. The file goes after the
    // queue, or the next queue would load this case's jobs as held ones. The accounts are reset in
    // SetUp, so a case sets its own after this call; the clock keeps its value.
    TearDown();
    up.reset();
    worker = nullptr;
    std::filesystem::remove(file);
    SetUp();
  }
  // The queue reads the file and takes the accounts when it is made, on the first call. Whatever a
  // test wants it to start with has to be in place before then.
  Uploader& queue() {
    if (!up) {
      // Without the worker nothing is sent, so jobs stay as they were queued until a test changes
      // them. The failing secrets callback means no credentials are needed.
      cloud::upload::Options o;
      o.start_worker = false;
      up = Uploader::start_with(
          file, settings.cloud.accounts, [](const std::string&) { return fail("no secrets"); }, o);
    }
    return *up;
  }
  void enqueue(std::vector<Job> jobs) { ASSERT_TRUE(queue().enqueue(std::move(jobs))); }
  // Counts in queue order and throws when there is no such job, which ends the test instead of
  // giving a wrong id.
  uint64_t id_of(size_t i) { return queue().snapshot().jobs.at(i).id; }

  // Creates the controller on the queue (made now if it was not), the panel open or closed.
  void start(bool open = true, std::chrono::milliseconds tick = 1h) {
    // Set before the controller is created, because its first refresh already depends on whether
    // the panel is open.
    cloud->set_panel_open(open);
    UploadsUi::Options o;
    o.now = [this] { return now; };
    // Takes the real snapshot first and lets the test change that copy. The queue itself is
    // untouched, so pause, resume and cancel keep working on true data while sent bytes and errors
    // are invented.
    o.snapshot = [this] {
      Snapshot s = queue().snapshot();
      if (worker) worker(s);
      return s;
    };
    // With the default of an hour the timer does not fire during a test, so a refresh comes only
    // from a direct call or a handler.
    o.tick = tick;
    auto made = UploadsUi::create(*window, queue(), settings, o);
    ASSERT_TRUE(made) << made.error().text();
    ui = *made;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& r : cloud->rows().rows()) out.push_back(r.status.toStdString());
    return out;
  }

  test::TempDir dir;
  std::filesystem::path file = dir / "uploads.json";
  settings::Settings settings;
  std::optional<Uploader> up;
  std::unique_ptr<app::AppWindow> window;
  bridge::CloudState* cloud = nullptr;
  std::shared_ptr<UploadsUi> ui;
  std::function<void(Snapshot&)> worker;  // what the worker would have changed
  std::chrono::steady_clock::time_point now{};
};

// One line of the state table as the panel and pill show it. When pill is false the tone, title
// and text of the pill are not compared, so those fields are only placeholders.
struct Expect {
  const char* status;
  std::string detail;
  std::string explanation;
  int tone;
  bool has_jobs;
  bool pill;
  int pill_tone;
  const char* pill_title;
  const char* pill_text;
  const char* time_left;
  const char* progress_text;
};

// The Uploading row with two queued files and no rate yet.
Expect uploading(const char* percent, const char* progress_text) {
  // The time left says "2 files left" because there is no rate after a single sample; a case with
  // another count replaces that field.
  return {"Uploading",
          "",
          "Each file is checked against its checksum before it is marked as uploaded.",
          0,
          true,
          true,
          0,
          "Backing up to cloud",
          percent,
          "2 files left",
          progress_text};
}

// The Uploaded row (no pill, nothing left) with its note, explanation, tone and progress text.
Expect uploaded(std::string detail, std::string explanation, int tone, const char* progress_text) {
  // The tone is a parameter because the cases differ: 1 when everything went up, 2 when something
  // was cancelled.
  return {"Uploaded", std::move(detail), std::move(explanation), tone, true, false, 0, "", "",
          "",         progress_text};
}

// The Failed row with its explanation, the files it counts (the pill's text and those left) and
// progress text.
Expect failed(std::string explanation, const char* files, const char* left,
              const char* progress_text) {
  return {"Failed", "",   std::move(explanation), 3, true, true, 3, "Cloud backup failed",
          files,    left, progress_text};
}

// Two files of 2 and 3 KB went up; `late` of them were cancelled after they were sent, and
// `cancelled` other files in time.
void two_uploaded(Snapshot& s, uint64_t late = 0, uint64_t cancelled = 0) {
  // Together 5,000 bytes. Late cancels are already among these two files and add nothing to the
  // count, while cancels in time add a file of 1,000 bytes each. With late 2 and cancelled 1 that
  // gives 2 of 3 files and 5 KB of 6 KB.
  s.uploaded = {{"acct-1", "/shoot/A.MOV", 2000}, {"acct-1", "/shoot/B.MOV", 3000}};
  s.sent_before_cancel = late;
  s.cancelled = cancelled;
  s.cancelled_bytes = cancelled * 1000;
}

// The label what is printed with every mismatch, as all cases of the table fail on these same
// lines.
void expect_state(const bridge::CloudState& c, const Expect& e, const char* what) {
  EXPECT_EQ(c.status(), QString::fromUtf8(e.status)) << what;
  EXPECT_EQ(c.status_detail(), qs(e.detail)) << what;
  EXPECT_EQ(c.explanation(), qs(e.explanation)) << what;
  EXPECT_EQ(c.status_tone(), e.tone) << what;
  EXPECT_EQ(c.has_jobs(), e.has_jobs) << what;
  EXPECT_EQ(c.notice_shown(), e.pill) << what;
  if (e.pill) {
    EXPECT_EQ(c.notice_tone(), e.pill_tone) << what;
    EXPECT_EQ(c.notice_title(), QString::fromUtf8(e.pill_title)) << what;
    EXPECT_EQ(c.notice_text(), QString::fromUtf8(e.pill_text)) << what;
  }
  EXPECT_EQ(c.time_left(), QString::fromUtf8(e.time_left)) << what;
  EXPECT_EQ(c.progress_text(), QString::fromUtf8(e.progress_text)) << what;
}

}  // namespace

// One case per row of the state table, each the first row whose condition holds.
TEST_F(UploadsUiTest, StateTableRowsWithTheirPill) {
  // Taken once and copied into both lambdas, so the time put into the snapshot and the one in the
  // expected text are the same even if a minute passes between them.
  const auto outage_at = std::chrono::system_clock::now() - 5min;
  struct Case {
    const char* what;
    std::function<void(UploadsUiTest&)> setup;
    std::function<Expect(UploadsUiTest&)> expect;
  };
  // A setup runs before the controller exists, so the first refresh already sees its state. The
  // expected values are built after that, as some come from the live queue, such as the minute it
  // was paused.
  const std::vector<Case> cases = {
      {"paused by the user",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 1000), job("B.MOV", 3000)});
         t.queue().pause();
       },
       [](UploadsUiTest& t) -> Expect {
         return {"Paused",
                 "since " + uploads_ui::hh_mm(*t.queue().snapshot().paused),
                 "Paused with Pause. Resume to upload the remaining files.",
                 2,
                 true,
                 true,
                 2,
                 "Cloud backup paused",
                 "2 files",
                 "2 files left",
                 "0 of 2 files · 0 B of 4 KB"};
       }},
      {"held from the last session",
       [](UploadsUiTest& t) {
         Job a = job("A.MOV", 1000), b = job("B.MOV", 2000);
         a.id = 1;
         b.id = 2;
         // Written straight to the file before the queue is made. The queue then finds the two
         // jobs as left over from an earlier run and holds them until Resume.
         cloud::upload::save(t.file, {a, b});
       },
       [](UploadsUiTest&) -> Expect {
         return {"Paused",
                 "since the last session",
                 "2 files weren't uploaded when Korvel last quit. Resume to finish them.",
                 2,
                 true,
                 true,
                 2,
                 "Resume cloud backup",
                 "2 files",
                 "2 files left",
                 "0 of 2 files · 0 B of 3 KB"};
       }},
      {"provider unreachable",
       [outage_at](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 1000)});
         t.worker = [outage_at](Snapshot& s) {
           // The outage is a time and a text: the time goes into "since", the text into the
           // brackets of the explanation.
           s.outage.emplace(outage_at, "Couldn't connect to server");
         };
       },
       [outage_at](UploadsUiTest&) -> Expect {
         return {"Paused",
                 "since " + uploads_ui::hh_mm(outage_at),
                 "The provider can't be reached (Couldn't connect to server). Trying again "
                 "every 30 seconds.",
                 2,
                 true,
                 true,
                 2,
                 "Cloud backup paused",
                 "1 file",
                 "1 file left",
                 "0 of 1 file · 0 B of 1 KB"};
       }},
      {"uploading",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 4000), job("B.MOV", 6000)});
         t.worker = [](Snapshot& s) {
           s.jobs[0].active = true;
           // 2,500 of 10,000 bytes gives 25%. The same 2,500 bytes are shown as 2 KB.
           s.jobs[0].sent = 2500;
         };
       },
       [](UploadsUiTest&) { return uploading("25%", "0 of 2 files · 2 KB of 10 KB"); }},
      {"ready while older jobs are held",
       [](UploadsUiTest& t) {
         Job a = job("A.MOV", 1000);
         a.id = 1;
         cloud::upload::save(t.file, {a});
         // This first use of the queue loads A.MOV as held and then adds B.MOV as ready. One ready
         // job is enough for Uploading, and the held one still counts among the 2 files left.
         t.enqueue({job("B.MOV", 1000)});
       },
       [](UploadsUiTest&) { return uploading("0%", "0 of 2 files · 0 B of 2 KB"); }},
      {"waiting for a disconnected account",
       [](UploadsUiTest& t) {
         // The account is known but not connected, so its job waits and is not treated as failed.
         // It is set before the queue is made, which gets the same accounts.
         t.settings.cloud.accounts = {account("acct-1", Provider::Wasabi, "media", "", false)};
         t.enqueue({job("A.MOV", 1000)});
       },
       [](UploadsUiTest&) -> Expect {
         return {"Waiting",
                 "",
                 "The account is disconnected: connect it in Cloud settings… and the files go up.",
                 2,
                 true,
                 true,
                 2,
                 "Cloud backup waiting",
                 "1 file",
                 "1 file left",
                 "0 of 1 file · 0 B of 1 KB"};
       }},
      {"one failed",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 1000)});
         // A failed job stays in the queue and in the totals, giving 0 of 1 file, but is not among
         // the files left.
         t.worker = [](Snapshot& s) { s.jobs[0].error = "HTTP 403"; };
       },
       [](UploadsUiTest&) -> Expect {
         return failed("1 file couldn't be uploaded. Retry failed tries it again.", "1 file",
                       "0 files left", "0 of 1 file · 0 B of 1 KB");
       }},
      {"two failed",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 1000), job("B.MOV", 1000)});
         t.worker = [](Snapshot& s) {
           for (auto& j : s.jobs) j.error = "HTTP 403";
         };
       },
       [](UploadsUiTest&) -> Expect {
         return failed("2 files couldn't be uploaded. Retry failed tries them again.", "2 files",
                       "0 files left", "0 of 2 files · 0 B of 2 KB");
       }},
      {"cancelled in flight, the provider's answer awaited",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 1000)});
         t.worker = [](Snapshot& s) {
           // The file is fully sent and cancelled, and still neither uploaded nor cancelled in the
           // counts. No time left is shown, since nothing more will be sent.
           s.jobs[0].cancelling = true;
           s.jobs[0].sent = 1000;
         };
       },
       [](UploadsUiTest&) -> Expect {
         return {"Cancelling…",
                 "",
                 "Waiting for the provider's answer: a file it took before the cancel stays "
                 "uploaded.",
                 2,
                 true,
                 true,
                 2,
                 "Cancelling cloud backup",
                 "1 file",
                 "",
                 "0 of 1 file · 1 KB of 1 KB"};
       }},
      {"uploading beside a file cancelling",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 1000), job("B.MOV", 1000)});
         // Both files stay in the total, but only B.MOV is still to go up, hence "1 file left" in
         // place of the helper's two.
         t.worker = [](Snapshot& s) { s.jobs[0].cancelling = true; };
       },
       [](UploadsUiTest&) -> Expect {
         Expect e = uploading("0%", "0 of 2 files · 0 B of 2 KB");
         e.time_left = "1 file left";
         return e;
       }},
      {"failed, the account removed",
       [](UploadsUiTest& t) {
         // The settings have no account with this id. That makes the explanation say the file
         // won't be uploaded, with no word of Retry.
         t.enqueue({job("A.MOV", 1000, "acct-gone")});
         t.worker = [](Snapshot& s) { s.jobs[0].error = "the cloud account was removed"; };
       },
       [](UploadsUiTest&) -> Expect {
         // A file that won't be uploaded is not left.
         return failed("1 file won't be uploaded: its account was removed.", "1 file",
                       "0 files left", "0 of 1 file · 0 B of 1 KB");
       }},
      {"failed, two of them of a removed account",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 1000), job("B.MOV", 1000, "acct-gone"),
                    job("C.MOV", 1000, "acct-gone")});
         // All three get the same error, so what splits them into one that can be retried and two
         // that cannot is whether the settings have their account.
         t.worker = [](Snapshot& s) {
           for (auto& j : s.jobs) j.error = "HTTP 403";
         };
       },
       [](UploadsUiTest&) -> Expect {
         return failed(
             "1 file couldn't be uploaded. Retry failed tries it again. 2 files won't be "
             "uploaded: their account was removed.",
             "3 files", "0 files left", "0 of 3 files · 0 B of 3 KB");
       }},
      {"the batch's transfer log going up after its files",
       [](UploadsUiTest& t) {
         // With false as the second argument the job is queued without counting as one of the
         // batch's files. Its 468 bytes and its progress are left out, so the panel already says
         // Uploaded while it is in flight.
         ASSERT_TRUE(t.queue().enqueue({job("log.csv", 468)}, false));
         t.worker = [](Snapshot& s) {
           two_uploaded(s);
           s.jobs[0].active = true;
           s.jobs[0].sent = 100;
         };
       },
       [](UploadsUiTest&) -> Expect {
         return uploaded("", "Every file was checked against its checksum.", 1,
                         "2 of 2 files · 5 KB of 5 KB");
       }},
      {"everything uploaded",
       [](UploadsUiTest& t) { t.worker = [](Snapshot& s) { two_uploaded(s); }; },
       [](UploadsUiTest&) -> Expect {
         return uploaded("", "Every file was checked against its checksum.", 1,
                         "2 of 2 files · 5 KB of 5 KB");
       }},
      {"a cancel that came after its file was sent",
       [](UploadsUiTest& t) { t.worker = [](Snapshot& s) { two_uploaded(s, 1); }; },
       [](UploadsUiTest&) -> Expect {
         return uploaded("",
                         "Every file was checked against its checksum. The cancel came after the "
                         "file was sent: it is uploaded.",
                         1, "2 of 2 files · 5 KB of 5 KB");
       }},
      {"two cancels too late, one in time",
       [](UploadsUiTest& t) { t.worker = [](Snapshot& s) { two_uploaded(s, 2, 1); }; },
       [](UploadsUiTest&) -> Expect {
         return uploaded("2 uploaded · 1 cancelled",
                         "Every uploaded file was checked against its checksum; 1 file cancelled. "
                         "The cancels came after 2 files were sent: they are uploaded.",
                         2, "2 of 3 files · 5 KB of 6 KB");
       }},
      {"nothing to upload", [](UploadsUiTest&) {},
       [](UploadsUiTest&) -> Expect {
         return {"Nothing to upload",
                 "",
                 "Files go up here after a transfer whose Backup is a cloud account.",
                 4,
                 false,
                 false,
                 0,
                 "",
                 "",
                 "",
                 ""};
       }},
  };
  // Each case gets a new queue and controller, so its result does not depend on its place in the
  // table.
  for (const auto& c : cases) {
    fresh();
    c.setup(*this);
    start();
    expect_state(*cloud, c.expect(*this), c.what);
  }
}

TEST_F(UploadsUiTest, ButtonStatesFollowTheQueue) {
  // Held jobs show as paused here even when another job is ready, so the button offers Resume,
  // although the status of such a queue is Uploading. Cancelling stays possible for failed jobs,
  // but not for one already being cancelled nor for a lone transfer log.
  struct Case {
    const char* what;
    std::function<void(UploadsUiTest&)> setup;
    bool can_retry, paused, can_pause, can_cancel;
  } cases[] = {
      {"empty", [](UploadsUiTest&) {}, false, false, false, false},
      {"ready", [](UploadsUiTest& t) { t.enqueue({job("A.MOV", 10)}); }, false, false, true, true},
      {"paused",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 10)});
         t.queue().pause();
       },
       false, true, false, true},
      {"held while another is ready",
       [](UploadsUiTest& t) {
         Job a = job("A.MOV", 10);
         a.id = 1;
         cloud::upload::save(t.file, {a});
         t.enqueue({job("B.MOV", 10)});
       },
       false, true, false, true},
      {"failed",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 10)});
         t.worker = [](Snapshot& s) { s.jobs[0].error = "HTTP 403"; };
       },
       true, false, false, true},
      {"failed, the account removed: no Retry",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 10, "acct-gone")});
         t.worker = [](Snapshot& s) { s.jobs[0].error = "the cloud account was removed"; };
       },
       false, false, false, true},
      {"cancelling: nothing left to cancel",
       [](UploadsUiTest& t) {
         t.enqueue({job("A.MOV", 10)});
         t.worker = [](Snapshot& s) { s.jobs[0].cancelling = true; };
       },
       false, false, false, false},
      {"only a transfer log queued",
       [](UploadsUiTest& t) { ASSERT_TRUE(t.queue().enqueue({job("log.csv", 10)}, false)); }, false,
       false, false, false},
  };
  for (const auto& c : cases) {
    fresh();
    c.setup(*this);
    start();
    EXPECT_EQ(cloud->can_retry(), c.can_retry) << c.what;
    EXPECT_EQ(cloud->paused(), c.paused) << c.what;
    EXPECT_EQ(cloud->can_pause(), c.can_pause) << c.what;
    EXPECT_EQ(cloud->can_cancel(), c.can_cancel) << c.what;
  }
}

TEST_F(UploadsUiTest, TimeLeftTexts) {
  // Below an hour a started minute counts in full: 61 seconds reads as 2 minutes. Above an hour it
  // is cut off: 7,199 seconds is 1 h 59 min. 59.6 seconds is already about a minute, 30 is less
  // than one.
  const std::pair<double, const char*> cases[] = {
      {30, "less than a minute left"}, {59.6, "about 1 min left"},
      {61, "about 2 min left"},        {3600, "about 1 h left"},
      {3660, "about 1 h 1 min left"},  {0.2, "less than a minute left"},
      {7199, "about 1 h 59 min left"}, {7200, "about 2 h left"},
  };
  for (const auto& [secs, text] : cases) EXPECT_EQ(uploads_ui::time_left(secs), text) << secs;

  // Through the panel: 1,000 bytes a second with 59,600 bytes to go.
  enqueue({job("A.MOV", 61'600)});
  // Captured by reference in the worker, so changing this variable is enough to move the bytes
  // seen at the next refresh.
  uint64_t sent = 0;
  worker = [&sent](Snapshot& s) {
    s.jobs[0].active = true;
    s.jobs[0].sent = sent;
  };
  start();
  EXPECT_EQ(cloud->time_left(), "1 file left") << "no rate yet";
  // Two samples 2 s and 2,000 bytes apart give 1,000 bytes a second. Of 61,600 bytes 59,600 are
  // left, so 59.6 s, which is shown as about a minute.
  now += 2s;
  sent = 2000;
  ui->refresh();
  EXPECT_EQ(cloud->status_detail(), "1 KB/s");
  EXPECT_EQ(cloud->time_left(), "about 1 min left");
}

TEST_F(UploadsUiTest, RateWindow) {
  enqueue({job("A.MOV", 100'000'000)});
  uint64_t sent = 0;
  bool active = true;
  // Captures by reference, so the helper below can set the bytes and the test can switch the job
  // in and out of flight between refreshes.
  worker = [&](Snapshot& s) {
    s.jobs[0].active = active;
    s.jobs[0].sent = sent;
  };
  start();
  // Times are counted from the clock's zero and not from the last call. Each call adds one sample
  // and returns the rate text, which is empty while there is too little to measure.
  auto at = [&](std::chrono::milliseconds t, uint64_t bytes) {
    now = std::chrono::steady_clock::time_point{} + t;
    sent = bytes;
    ui->refresh();
    return cloud->status_detail().toStdString();
  };
  EXPECT_EQ(at(0ms, 0), "");
  EXPECT_EQ(at(1400ms, 140'000), "") << "less than 1.5 s of samples";
  // 150,000 bytes in 1.5 s: the window has just reached the length from which a rate is shown.
  EXPECT_EQ(at(1500ms, 150'000), "100 KB/s");
  // At 9.5 s the samples at 0 s and 1.4 s are more than 8 s old; the one at 1.5 s is the oldest.
  EXPECT_EQ(at(4000ms, 400'000), "100 KB/s");
  // From 150,000 bytes at 1.5 s to 2,150,000 at 9.5 s are 2,000,000 bytes in 8 s, so 250 KB/s.
  // Counted from the sample at zero it would be about 226.
  EXPECT_EQ(at(9500ms, 2'150'000), "250 KB/s");
  // Fewer bytes done than before (a new batch): the window starts again.
  EXPECT_EQ(at(10'000ms, 100'000), "");
  // Measured from the restart alone: 200,000 bytes in the 2 s since 10 s.
  EXPECT_EQ(at(12'000ms, 300'000), "100 KB/s");
  // No job in flight empties the window.
  active = false;
  // The result is not checked; the call is there so that a refresh sees no job in flight and drops
  // the samples.
  at(13'000ms, 400'000);
  active = true;
  // Only the sample at 14 s is in the window. Had those at 10 s and 12 s stayed, a rate would be
  // shown.
  EXPECT_EQ(at(14'000ms, 500'000), "") << "emptied while nothing was sent";
}

TEST_F(UploadsUiTest, AccountLines) {
  // The text covers the accounts used by queued jobs and by uploads of the batch, each counted
  // once. Two jobs and an upload of one account still name it in full, while an account that is
  // only in the settings is not mentioned.
  struct Case {
    const char* what;
    std::vector<CloudAccount> accounts;
    std::vector<std::string> job_accounts;
    std::vector<std::string> uploaded_accounts;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"none", {account("acct-1")}, {}, {}, ""},
      {"one with a prefix",
       {account("acct-1", Provider::BackblazeB2, "footage", "shoot/day 2")},
       {"acct-1", "acct-1"},
       {"acct-1"},
       "Backblaze B2 · footage / shoot/day 2"},
      {"one without a prefix",
       {account("acct-1", Provider::AmazonS3, "footage")},
       {"acct-1"},
       {},
       "Amazon S3 · footage"},
      {"an upload of a second account",
       {account("acct-1"), account("acct-2", Provider::CloudflareR2)},
       {"acct-1"},
       {"acct-2"},
       "2 accounts"},
      {"a removed account", {account("acct-2")}, {"acct-1"}, {}, "A removed account"},
  };
  for (const auto& c : cases) {
    fresh();
    // Has to stand between fresh, which puts the default account back, and enqueue, which makes
    // the queue with the accounts of that moment.
    settings.cloud.accounts = c.accounts;
    std::vector<Job> jobs;
    for (size_t i = 0; i < c.job_accounts.size(); ++i) {
      jobs.push_back(job("F" + std::to_string(i) + ".MOV", 10, c.job_accounts[i]));
    }
    // The case without jobs skips this, and its queue is made later, by start.
    if (!jobs.empty()) enqueue(jobs);
    const auto uploaded = c.uploaded_accounts;
    worker = [uploaded](Snapshot& s) {
      // Appends to the snapshot's list, so an account appears that has no queued job: acct-2
      // beside acct-1 makes "2 accounts".
      for (const auto& a : uploaded) s.uploaded.push_back({a, "/shoot/U.MOV", 10});
    };
    start();
    EXPECT_EQ(cloud->accounts_text(), c.text) << c.what;
  }
}

TEST_F(UploadsUiTest, RowsAndEmptyTextsOfTheThreeLists) {
  settings.cloud.accounts = {account("acct-1"),
                             account("acct-off", Provider::Wasabi, "b", "", false)};
  enqueue({job("A001C001.MOV", 4000), job("A001C002.ARW", 1'500'000), job("ZOOM0001.WAV", 2000),
           job("notes.txt", 0, "acct-off"), job("A001C003.MOV", 8000)});
  worker = [](Snapshot& s) {
    // The indexes follow the order of the jobs queued above: 0 in flight, 1 failed, 2 and 3
    // untouched, 4 partly sent.
    s.jobs[0].active = true;
    s.jobs[0].sent = 1000;
    s.jobs[1].error = "/shoot/A001/A001C002.ARW can't be read: Input/output error";
    s.jobs[4].sent = 2000;  // parts of an earlier try
    s.uploaded = {{"acct-1", "/shoot/A001/FIRST.JPG", 1000},
                  {"acct-1", "/shoot/A001/SECOND.MP4", 2000}};
  };
  start();

  // The failed file is listed among the failed, not the remaining, and counted once.
  const auto& rows = cloud->rows().rows();
  // Four of the five jobs: the failed A001C002.ARW is left out, so from here row 1 is
  // ZOOM0001.WAV, row 2 notes.txt and row 3 A001C003.MOV.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Uploading 25%", "Waiting", "Waiting", "Waiting"}));
  EXPECT_EQ(cloud->counters(), (QStringList{"Remaining 4", "Failed 1", "Uploaded 2"}));
  EXPECT_EQ(rows[0].name, "A001C001.MOV");
  EXPECT_EQ(rows[0].size, "4 KB");
  EXPECT_EQ(rows[0].state, 1);
  EXPECT_TRUE(rows[0].active);
  // 1,000 of 4,000 bytes, the same share as the 25% in the status text.
  EXPECT_FLOAT_EQ(rows[0].progress, 0.25f);
  EXPECT_EQ(rows[0].kind, 1);
  EXPECT_EQ(rows[0].id, static_cast<int>(id_of(0)));
  EXPECT_EQ(rows[1].kind, 2);
  EXPECT_EQ(rows[1].detail, "");
  EXPECT_EQ(rows[2].detail, "account disconnected");
  EXPECT_EQ(rows[2].kind, 3);
  // Zero of zero bytes has no share, so an empty file needs a value of its own and shows as full.
  EXPECT_FLOAT_EQ(rows[2].progress, 1.0f) << "an empty file";
  EXPECT_FALSE(rows[3].active);
  EXPECT_EQ(rows[3].state, 0) << "sent before, not in flight, not paused";

  // Paused: the job in flight and the one with parts show where they stopped.
  queue().pause();
  // The pause went to the queue directly and not through the panel's signal, so the controller has
  // to be told to look again.
  ui->refresh();
  // A001C003.MOV has 2,000 of its 8,000 bytes from the earlier try, so it also stands at 25%. The
  // rows without any bytes keep Waiting.
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Paused at 25%", "Waiting", "Waiting", "Paused at 25%"}));
  queue().resume();

  cloud->set_shown_list(1);
  // The list number is set first because the refresh behind this signal reads it to choose the
  // rows.
  emit cloud->filter_changed();
  ASSERT_EQ(cloud->rows().rows().size(), 1);
  const auto& failed = cloud->rows().at(0);
  EXPECT_EQ(failed.name, "A001C002.ARW");
  EXPECT_EQ(failed.status, "Failed");
  // The job's own path in the error is replaced with words, as the row already shows the file
  // name.
  EXPECT_EQ(failed.detail, "The file can't be read: Input/output error");
  EXPECT_EQ(failed.state, 3);
  EXPECT_EQ(failed.kind, 0);
  EXPECT_EQ(failed.size, "2 MB");
  EXPECT_EQ(cloud->counters(), (QStringList{"Remaining 4", "Failed 1", "Uploaded 2"}));

  // A batch's transfer log, failed as well, is no row and no count of any list.
  ASSERT_TRUE(queue().enqueue({job("card4 to Test S3.csv", 468)}, false));
  // A copy of the present worker, which the new one calls. Calling the member from inside its own
  // replacement would recurse without end.
  auto files_only = worker;
  worker = [files_only](Snapshot& s) {
    files_only(s);
    // The log was queued last, so it is at the back; the older worker's indexes 0 to 4 still fit.
    s.jobs.back().error = "HTTP 403";
  };
  emit cloud->filter_changed();
  EXPECT_EQ(cloud->rows().rows().size(), 1);
  EXPECT_EQ(cloud->counters(), (QStringList{"Remaining 4", "Failed 1", "Uploaded 2"}));
  cloud->set_shown_list(0);
  emit cloud->filter_changed();
  EXPECT_EQ(cloud->rows().rows().size(), 4);
  // Five queued files and two uploaded make 7. Done are 3,000 uploaded bytes plus 1,000 and 2,000
  // in part, so 6 KB; the total is 1,517,000 bytes, shown as 2 MB. The log's 468 bytes are in
  // neither.
  EXPECT_EQ(cloud->progress_text(), "2 of 7 files · 6 KB of 2 MB");

  cloud->set_shown_list(2);
  emit cloud->filter_changed();
  ASSERT_EQ(cloud->rows().rows().size(), 2);
  EXPECT_EQ(cloud->rows().at(0).name, "SECOND.MP4") << "newest first";
  EXPECT_EQ(cloud->rows().at(0).status, "Uploaded");
  EXPECT_EQ(cloud->rows().at(0).state, 4);
  // An uploaded file has left the queue, so its row has no job id.
  EXPECT_EQ(cloud->rows().at(0).id, 0);
  EXPECT_FLOAT_EQ(cloud->rows().at(0).progress, 1.0f);
  EXPECT_EQ(cloud->rows().at(0).kind, 1);
  EXPECT_EQ(cloud->rows().at(1).kind, 0);

  // The empty texts: the queue emptied, then nothing uploaded either.
  queue().cancel_all();
  // The list number 7 stands for no list and gets the same text as list 0. Whether a batch exists
  // decides between "Every file is uploaded." and "Nothing waiting to upload."
  struct Empty {
    int list;
    bool batch;
    const char* text;
    bool failed = false;  // one file of the batch failed: listed apart, and not uploaded
  } empties[] = {
      {0, true, "Every file is uploaded."},     {0, true, "Nothing waiting to upload.", true},
      {1, true, "No failed uploads."},          {2, false, "Nothing uploaded yet."},
      {0, false, "Nothing waiting to upload."}, {7, false, "Nothing waiting to upload."}};
  for (const auto& e : empties) {
    // Copies the two flags, as the worker stays in the fixture after this loop's variable is gone.
    worker = [batch = e.batch, failed = e.failed](Snapshot& s) {
      // A batch whose every file went up: nothing cancelled in it.
      if (batch) s.uploaded = {{"acct-1", "/shoot/A001/FIRST.JPG", 1000}};
      // cancel_all has left its files in the queue's cancelled count. Without this zero the batch
      // would count as partly cancelled, and the first text would not be the one about every file.
      if (batch) s.cancelled = 0;
      if (failed) {
        cloud::upload::JobView v;
        v.account = "acct-1";
        v.path = std::make_shared<const std::string>("/shoot/A001/SECOND.JPG");
        v.error = "HTTP 500";
        // An id that differs from those of the jobs queued before, whose ids are small.
        v.id = 999;
        v.size = 1000;
        s.jobs = {v};
      }
    };
    cloud->set_shown_list(e.list);
    emit cloud->filter_changed();
    EXPECT_EQ(cloud->empty_text(), e.text) << e.list;
    // Holds for the case with a failed file too: that job is in the snapshot but belongs to list
    // 1, and list 0 is the one shown.
    EXPECT_EQ(cloud->rows().rows().size(), 0) << e.list;
  }
}

// The path in a failure text is the job's own, wherever it stands and however often.
TEST_F(UploadsUiTest, FailureTextNamesTheFile) {
  // After the path is replaced, the first letter of the whole text becomes a capital, also when it
  // is not ASCII, as in "Écrit". In the second case "The file" stands in mid-sentence with its
  // capital, because the replacement is the same at every place.
  const std::pair<const char*, const char*> cases[] = {
      {"/shoot/A001/A.MOV can't be read", "The file can't be read"},
      {"the copy /shoot/A001/A.MOV differs from /shoot/A001/A.MOV",
       "The copy The file differs from The file"},
      {"écrit /shoot/A001/A.MOV", "Écrit The file"},
      {"HTTP 403", "HTTP 403"},
      {"", ""},
  };
  enqueue({job("A.MOV", 10)});
  std::string error;
  worker = [&error](Snapshot& s) { s.jobs[0].error = error; };
  start();
  // No signal is needed, since the loop calls refresh itself before it reads a row.
  cloud->set_shown_list(1);  // the failed list
  for (const auto& [text, shown] : cases) {
    error = text;
    ui->refresh();
    // The empty text needs a row as well: a job with an error counts as failed even when that
    // error says nothing.
    EXPECT_EQ(cloud->rows().at(0).detail.toStdString(), shown) << text;
  }
}

// A closed panel gets the four pill properties only, and the list stays as it was.
TEST_F(UploadsUiTest, ClosedPanelWritesOnlyThePill) {
  start(false);
  std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies;
  const QMetaObject* mo = cloud->metaObject();
  // Starts at propertyOffset to pass over the properties inherited from the base class. Going
  // through the metaobject means a property added to CloudState later is watched without a change
  // here.
  for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (p.hasNotifySignal()) {
      // Made after start, so the controller's first writes are not among those counted.
      spies.emplace_back(p.name(), std::make_unique<QSignalSpy>(cloud, p.notifySignal()));
    }
  }
  QSignalSpy rows_changed(&cloud->rows(), &QAbstractItemModel::dataChanged);
  QSignalSpy rows_inserted(&cloud->rows(), &QAbstractItemModel::rowsInserted);
  enqueue({job("A.MOV", 1000), job("B.MOV", 1000)});
  // One ready job and one failed: the ready one decides, so the pill says that the backup is
  // running.
  worker = [](Snapshot& s) { s.jobs[1].error = "HTTP 500"; };
  ui->refresh();
  std::set<std::string> written;
  for (const auto& [name, spy] : spies) {
    if (!spy->isEmpty()) written.insert(name);
  }
  // A setter signals only a change. The tone was set to Accent in SetUp and stays at that value,
  // so its spy is empty.
  EXPECT_EQ(written, (std::set<std::string>{"notice_shown", "notice_title", "notice_text"}))
      << "the tone is the Uploading one it started with";
  // The rows are the costly part of a refresh, and nobody sees them while the panel is closed.
  EXPECT_EQ(rows_changed.count() + rows_inserted.count(), 0);
  EXPECT_EQ(cloud->notice_title(), "Backing up to cloud");
  EXPECT_EQ(cloud->status(), QString()) << "the panel keeps what it had";

  // Opening it writes the rest at once.
  emit cloud->toggle_panel();
  // The test only emits the signal: the controller's handler turns the property over and then
  // refreshes, now with an open panel.
  EXPECT_TRUE(cloud->panel_open());
  EXPECT_EQ(cloud->status(), "Uploading");
  EXPECT_EQ(cloud->rows().rows().size(), 1) << "the one remaining, the failed one listed apart";
  emit cloud->toggle_panel();
  EXPECT_FALSE(cloud->panel_open());
}

TEST_F(UploadsUiTest, EqualRowsAreLeftAlone) {
  enqueue({job("A.MOV", 1000), job("B.MOV", 1000), job("C.MOV", 1000)});
  start();
  // Connected after start, so the first filling of the list is not counted. The four spies cover
  // the ways in which the model can tell a view to change.
  QSignalSpy changed(&cloud->rows(), &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&cloud->rows(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&cloud->rows(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&cloud->rows(), &QAbstractItemModel::modelReset);
  QSignalSpy counters(cloud, &bridge::CloudState::counters_changed);
  ui->refresh();
  ui->refresh();
  EXPECT_EQ(changed.count() + inserted.count() + removed.count() + reset.count(), 0);
  EXPECT_EQ(counters.count(), 0);

  // The first job finishes: one removal, the other rows keep theirs.
  worker = [](Snapshot& s) { s.uploaded = {{"acct-1", "/shoot/A001/A.MOV", 1000}}; };
  // The cancel takes the job out of the real queue, and the worker adds the same file to the
  // uploaded ones. Together they look like a job that finished between two refreshes.
  queue().cancel(id_of(0));
  ui->refresh();
  // One removal and no change of data means that the other two rows were recognised and not
  // rewritten into new places, so a view keeps its items.
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(counters.count(), 1);
}

TEST_F(UploadsUiTest, Handlers) {
  enqueue({job("A.MOV", 1000), job("B.MOV", 1000)});
  int opened = 0;
  start();
  ui->set_on_open_settings([&opened] { ++opened; });
  emit cloud->open_settings();
  ui->set_on_open_settings([&opened] { opened += 10; });
  emit cloud->open_settings();
  // 1 from the first action and 10 from the second. Had both stayed connected, the second signal
  // would have added 11 and given 12.
  EXPECT_EQ(opened, 11) << "the second action replaced the first";

  // Read before the cancel, because B.MOV moves from index 1 to 0 once A.MOV is gone.
  const uint64_t b = id_of(1);
  // The signal carries an int, while the queue's ids are 64-bit, hence the cast.
  emit cloud->cancel(static_cast<int>(id_of(0)));
  ASSERT_EQ(queue().snapshot().jobs.size(), 1u);
  EXPECT_EQ(queue().snapshot().jobs[0].id, b);
  EXPECT_EQ(cloud->rows().rows().size(), 1) << "refreshed";
  emit cloud->cancel(12345);
  // A negative number has to be harmless as well: it must not turn into the id of some queued job.
  emit cloud->cancel(-1);
  EXPECT_EQ(queue().snapshot().jobs.size(), 1u) << "an id not queued changes nothing";

  emit cloud->pause();
  EXPECT_TRUE(queue().snapshot().paused);
  EXPECT_TRUE(cloud->paused());
  EXPECT_EQ(cloud->status(), "Paused");
  emit cloud->resume();
  EXPECT_FALSE(queue().snapshot().paused);
  EXPECT_EQ(cloud->status(), "Uploading");

  // Held jobs of the last run go on with Resume.
  ui.reset();
  // Ends the queue but leaves its file. The next start makes a new queue from that file, as after
  // a restart of the program, and B.MOV comes back held.
  up.reset();
  start();
  ASSERT_TRUE(queue().snapshot().jobs.at(0).held);
  EXPECT_EQ(cloud->status_detail(), "since the last session");
  emit cloud->resume();
  // Looks at the queue and then at the panel: Resume has to release the job itself and not only
  // change the text.
  EXPECT_FALSE(queue().snapshot().jobs.at(0).held);
  EXPECT_EQ(cloud->status(), "Uploading");
  EXPECT_FALSE(cloud->paused());
}

TEST_F(UploadsUiTest, CancelAllAsksFirst) {
  start();
  emit cloud->cancel_all();
  // Gives a dialog that might be opened later by an event the chance to show up before the test
  // says there is none.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs::current_dialog(), nullptr) << "nothing queued, nothing asked";

  enqueue({job("A.MOV", 1000), job("B.MOV", 1000)});
  ui->refresh();
  // The order matters. "Cancel" has to leave the queue alone, which the second pass proves by
  // getting the same question about the same 2 files; "Stop backup" then empties it.
  for (const char* press : {"Cancel", "Stop backup"}) {
    emit cloud->cancel_all();
    QObject* box = dialogs::current_dialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("title").toString(), "Cancel cloud backup");
    EXPECT_EQ(box->property("message").toString(),
              "2 files won't be uploaded. The files stay where the transfer copied them; a "
              "partly uploaded file is removed from the bucket.");
    // Looks up the button by its label below the dialog's content item, so a changed label fails
    // at the null check.
    QObject* button = test::find(qobject_cast<QQuickWindow*>(box)->contentItem(),
                                 QStringLiteral("button:") + press);
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "clicked");
    // The dialog may close over several events, so this waits for it; the events handled after
    // that let the answer take effect.
    EXPECT_TRUE(QTest::qWaitFor([] { return dialogs::current_dialog() == nullptr; }));
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(queue().snapshot().jobs.empty());
  EXPECT_EQ(cloud->rows().rows().size(), 0) << "refreshed through filter_changed";
  // The cancelled files are what the batch came to.
  EXPECT_EQ(cloud->status(), "Cancelled");
  // Nothing was uploaded, so the note names only the cancelled files, without a "0 uploaded"
  // before them.
  EXPECT_EQ(cloud->status_detail(), "2 cancelled");
  // The batch's count and its bytes keep the cancelled files alike.
  EXPECT_EQ(cloud->progress_text(), "0 of 2 files \u00b7 0 B of 2 KB");

  // One file (and the batch's transfer log, which is none) agrees in number.
  enqueue({job("C.MOV", 1000)});
  // Two jobs are queued now, yet the question speaks of 1 file, because the log is not one of the
  // batch's files.
  ASSERT_TRUE(queue().enqueue({job("log.csv", 400)}, false));
  emit cloud->cancel_all();
  QObject* box = dialogs::current_dialog();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->property("message").toString(),
            "1 file won't be uploaded. The file stays where the transfer copied it; a partly "
            "uploaded file is removed from the bucket.");
  // Closed without an answer, so no dialog is left for the next test.
  qobject_cast<QWindow*>(box)->close();
}

// One of two files cancelled with the × of its row, the other uploaded: both are counted, and
// "Every file is uploaded." is not said of the batch.
TEST_F(UploadsUiTest, ACancelledFileIsCountedNotUploaded) {
  enqueue({job("A.MOV", 1000), job("B.MOV", 2000)});
  // Read before start and before the cancel, while B.MOV is still the second job.
  const uint64_t b = id_of(1);
  start();
  emit cloud->cancel(static_cast<int>(b));
  QCoreApplication::processEvents();
  // Counted by the real queue, not by the worker function, so the figures below rest on what
  // cancelling really records.
  ASSERT_EQ(queue().snapshot().cancelled, 1u);
  // The worker uploads A.MOV.
  worker = [](Snapshot& s) {
    // Changes only jobs and uploads. The cancelled count and its 2,000 bytes come through from the
    // queue, which gives 1 of 2 files and 1 KB of 3 KB.
    s.jobs.clear();
    s.uploaded = {{"acct-1", "/shoot/A.MOV", 1000}};
  };
  cloud->set_shown_list(0);
  emit cloud->filter_changed();
  EXPECT_EQ(cloud->status(), "Uploaded");
  EXPECT_EQ(cloud->status_detail(), "1 uploaded · 1 cancelled");
  // The same tone as for a warning and not the 1 of a batch that went up whole.
  EXPECT_EQ(cloud->status_tone(), 2);
  // The cancelled file stays in the bytes as in the count.
  EXPECT_EQ(cloud->progress_text(), "1 of 2 files · 1 KB of 3 KB");
  EXPECT_EQ(cloud->empty_text(), "Nothing waiting to upload.");
  EXPECT_FALSE(cloud->notice_shown());
}

TEST_F(UploadsUiTest, TheTimerKeepsThePillCurrent) {
  // The only test with a short tick. The panel is closed, so this also shows that the timer works
  // for the pill alone.
  start(false, 20ms);
  EXPECT_FALSE(cloud->notice_shown());
  enqueue({job("A.MOV", 1000)});
  // Nothing calls refresh here: the timer has to notice the new job by itself.
  EXPECT_TRUE(QTest::qWaitFor([this] { return cloud->notice_shown(); }));
  EXPECT_EQ(cloud->notice_title(), "Backing up to cloud");
  // Has to come before the pause, or a last tick could rightly change the title to "Cloud backup
  // paused".
  ui.reset();
  queue().pause();
  // Five times the tick of 20 ms, long enough for a timer that was still alive to write the new
  // title.
  QTest::qWait(100);
  EXPECT_EQ(cloud->notice_title(), "Backing up to cloud") << "a gone controller writes nothing";
}

TEST_F(UploadsUiTest, AQueueFileThatCouldNotBeReadIsReportedOnce) {
  test::TempDir d;
  (void)d.write("uploads.json", "{ not json");
  // Set before the first call of queue, which then reads the broken file and keeps a notice about
  // it.
  file = d / "uploads.json";
  ASSERT_TRUE(queue().load_notice());
  start();
  // The dialog need not be there when start returns, so events are run until it shows.
  ASSERT_TRUE(QTest::qWaitFor([] { return dialogs::current_dialog() != nullptr; }));
  QObject* box = dialogs::current_dialog();
  EXPECT_EQ(box->property("title").toString(), "Upload queue not restored");
  EXPECT_EQ(box->property("message").toString(), qs(*queue().load_notice()));
  qobject_cast<QWindow*>(box)->close();
  ASSERT_TRUE(QTest::qWaitFor([] { return dialogs::current_dialog() == nullptr; }));
  // Neither another refresh nor the events of the next 50 ms may bring the notice back, although
  // the queue still has it.
  ui->refresh();
  QTest::qWait(50);
  EXPECT_EQ(dialogs::current_dialog(), nullptr) << "once";
}

// A tick finds the queue's mark, the accounts, the list and the panel as the last refresh left
// them and takes no snapshot; a change of any of them is shown at the next tick. While a job is in
// flight every tick refreshes (the rate follows the clock).
TEST_F(UploadsUiTest, TickWithoutChangeTakesNoSnapshot) {
  enqueue({job("A.MOV", 1000)});
  int taken = 0;
  cloud->set_panel_open(true);
  // Built here and not with start, because this test counts the snapshots and passes the queue's
  // generation, the mark a tick compares to see whether the queue changed.
  UploadsUi::Options o;
  o.now = [this] { return now; };
  o.snapshot = [this, &taken] {
    ++taken;
    Snapshot s = queue().snapshot();
    if (worker) worker(s);
    return s;
  };
  o.generation = [this] { return queue().generation(); };
  // The timer stays quiet for an hour, so each tick is one of the direct calls below and the count
  // is exact.
  o.tick = 1h;
  auto made = UploadsUi::create(*window, queue(), settings, o);
  ASSERT_TRUE(made) << made.error().text();
  ui = *made;
  // Creating the controller refreshes once, and this is the state that later ticks compare with.
  ASSERT_EQ(taken, 1);
  ui->tick();
  ui->tick();
  EXPECT_EQ(taken, 1) << "nothing changed";

  // The change must not refresh by itself, so that the snapshot counted afterwards is the tick's
  // own.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> shown;
  };
  // The cases build on each other and cannot be reordered freely. The account is still
  // disconnected when the queue is resumed, so the status is "Waiting" and not "Uploading".
  const Case cases[] = {
      {"paused", [this] { queue().pause(); }, [this] { EXPECT_EQ(cloud->status(), "Paused"); }},
      {"queued", [this] { enqueue({job("B.MOV", 1000)}); },
       [this] { EXPECT_EQ(cloud->rows().rows().size(), 2); }},
      {"account disconnected", [this] { settings.cloud.accounts[0].connected = false; },
       [this] { EXPECT_EQ(cloud->rows().rows().at(0).detail, "account disconnected"); }},
      {"list chosen", [this] { cloud->set_shown_list(1); },
       [this] { EXPECT_EQ(cloud->rows().rows().size(), 0); }},
      {"resumed", [this] { queue().resume(); }, [this] { EXPECT_EQ(cloud->status(), "Waiting"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted per case: the first tick after a change takes exactly one snapshot, the second none,
    // since the first has stored the new state.
    const int before = taken;
    c.change();
    ui->tick();
    EXPECT_EQ(taken, before + 1);
    c.shown();
    ui->tick();
    EXPECT_EQ(taken, before + 1) << "nothing changed since";
  }

  settings.cloud.accounts[0].connected = true;
  cloud->set_shown_list(0);
  // Changes only the snapshot and not the queue's generation, so a tick could not find out about
  // the active job from that mark.
  worker = [](Snapshot& s) { s.jobs.front().active = true; };
  // Shows the controller the active job. The count is read after this, so the two snapshots below
  // belong to the ticks alone.
  ui->refresh();
  const int before = taken;
  ui->tick();
  ui->tick();
  EXPECT_EQ(taken, before + 2) << "a job in flight: every tick refreshes";
}

// A row's fixed parts follow each job through snapshots of a changing queue: jobs leaving at the
// front, new ones at the end, a job out of order, a file whose size changed, and the trim.
TEST(UploadRowParts, EachJobKeepsItsOwnPartsAsTheQueueChanges) {
  using cloud::upload::JobView;
  // Makes the name from the id, for example C0005.MOV for 5, so a part handed to the wrong job
  // shows up as a wrong name.
  auto view = [](uint64_t id, uint64_t size) {
    JobView v;
    v.id = id;
    v.size = size;
    v.path = std::make_shared<const std::string>(fmt::format("/shoot/A001/C{:04}.MOV", id));
    return v;
  };
  auto look = [&](uploads_ui::RowParts& parts,
                  const std::vector<std::pair<uint64_t, uint64_t>>& ids) {
    // Starts a new pass over the jobs. The lookups that follow come in queue order, as a refresh
    // would make them.
    parts.begin();
    for (const auto& [id, size] : ids) {
      // Goes through all jobs of the pass with one cache, so a part kept from an earlier pass is
      // checked as well as a new one.
      const auto& p = parts.of(view(id, size));
      EXPECT_EQ(p.name, QString::fromStdString(fmt::format("C{:04}.MOV", id))) << id;
      EXPECT_EQ(p.bytes, size) << id;
    }
  };
  uploads_ui::RowParts parts;
  look(parts, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}});
  // Jobs 1 and 2 have left at the front, so 3, 4 and 5 are found at other positions than before,
  // and 6 and 7 are new.
  look(parts, {{3, 30}, {4, 40}, {5, 50}, {6, 60}, {7, 70}});
  // Out of order on purpose: 2 returns after a pass without it, and 5 now has 55 bytes, so its
  // stored part with 50 may not be used again.
  look(parts, {{7, 70}, {2, 20}, {5, 55}, {4, 40}, {8, 80}});
  // Ids 1 to 8 have been seen. Job 1 is still kept though it left after the first pass, and the
  // changed job 5 has not been stored twice.
  EXPECT_EQ(parts.size(), 8u);
  Snapshot one;
  one.jobs.push_back(view(5, 55));
  parts.trim(one);
  EXPECT_EQ(parts.size(), 8u) << "kept while the queue is not clearly outnumbered";
  std::vector<std::pair<uint64_t, uint64_t>> many;
  // 1,100 further ids on top of the 8. Against a snapshot with a single job that is far too many
  // to keep.
  for (uint64_t id = 100; id < 1200; ++id) many.emplace_back(id, id);
  look(parts, many);
  parts.trim(one);
  // Only job 5, the one in the snapshot, is left.
  EXPECT_EQ(parts.size(), 1u);
  // After a trim the cache has to go on working, for the job that was kept and for one it has not
  // seen.
  look(parts, {{5, 55}, {1300, 1}});
}
