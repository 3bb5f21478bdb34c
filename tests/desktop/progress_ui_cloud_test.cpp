// The transfer window's cloud progress against scripted states of the upload queue: the card,
// the cells and the window's texts of an ingest that only uploads, for every way a batch can
// stand (a file never queued and a cancelled one are not uploaded, never "Upload complete"), the
// 1 s watch following the queue, and the uploads from the Primary after a transfer.
#include <gtest/gtest.h>

#include <QtCore/QTimer>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/ingest/progress_ui.hpp"
#include "support/event_loop.hpp"
#include "support/quick_engine.hpp"

using namespace korvel;
using namespace korvel::ingest;
using cloud::upload::BatchProgress;
using cloud::upload::FileState;
using cloud::upload::JobEnd;
using cloud::upload::JobResult;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kBatch = 7;

camera::SourceFile file(const std::string& stem) {
  camera::SourceFile f;
  f.path = fs::path("/card/DCIM") / (stem + ".JPG");
  f.stem = stem;
  f.ext = "JPG";
  f.size = 1000;
  f.kind = MediaKind::Jpeg;
  return f;
}

const fs::path A = "/card/DCIM/A.JPG", B = "/card/DCIM/B.JPG", C = "/card/DCIM/C.JPG";

// Three files uploaded straight from the source to one account, with no drive destination.
IngestRequest cloud_only() {
  IngestRequest r;
  r.source = "/card";
  r.source_name = "Card";
  r.batch = kBatch;
  r.clouds = {{"acct", "B2", true, true}};
  r.plan.roots = {"/tmp/korvel-cloud-plan"};
  for (const char* stem : {"A", "B", "C"}) {
    const auto f = file(stem);
    r.plan.primary.push_back({f, "/tmp/korvel-cloud-plan/" + f.stem + ".JPG", {}, false});
  }
  return r;
}

JobResult ended(const fs::path& path, JobEnd end, std::string account = "acct") {
  JobResult r;
  r.account = std::move(account);
  r.path = path;
  r.key = path.filename().string();
  r.end = std::move(end);
  return r;
}

// The upload queue as the test scripts it. `results` are the batch's ends in the order the queue
// recorded them: a file's later end (after a Retry) is added after its earlier one, and each look
// reads those added since the last. The watch's looks read it on a thread of their own: once the
// watch runs, the test changes it under `mu` (`script`).
struct Queue {
  std::mutex mu;
  BatchProgress progress;
  std::vector<JobResult> results;
  // Called by each look as it asks for the progress, before the lock (tests: a look held).
  std::function<void()> on_look;

  void script(const std::function<void(Queue&)>& change) {
    std::lock_guard lock(mu);
    change(*this);
  }

  ProgressUi::UploadQueries queries() {
    return {[this](uint64_t batch, const std::string& account) {
              if (on_look) on_look();
              std::lock_guard lock(mu);
              return batch == kBatch && account == "acct" ? progress : BatchProgress{};
            },
            [this](uint64_t batch, uint64_t since) {
              std::lock_guard lock(mu);
              std::vector<JobResult> found;
              if (batch == kBatch && since < results.size())
                found.assign(results.begin() + static_cast<std::ptrdiff_t>(since), results.end());
              return std::pair{std::move(found), static_cast<uint64_t>(results.size())};
            },
            {}};
  }
};

std::shared_ptr<ProgressUi> make(Queue& q, ProgressUi::Services s = {}) {
  (void)test::quick_engine();
  auto ui = ProgressUi::create(std::make_unique<IngestProgress>(), std::move(s));
  ui->set_upload_queries(q.queries());
  return ui;
}

FileState waiting() {
  return {FileState::Kind::Waiting, 0, {}};
}

TEST(CloudProgress, EveryStandingOfABatchHasItsTexts) {
  struct Case {
    const char* name;
    std::function<void(Queue&)> script;
    const char* card_state;
    const char* card_summary;
    int tone;
    const char* title;
    std::vector<const char*> cells;  // A, B, C
  };
  const Case cases[] = {
      {"all waiting",
       [](Queue& q) {
         q.progress.connected = true;
         q.progress.waiting = 3;
         q.progress.bytes_left = 3000;
         for (const auto& p : {A, B, C}) q.progress.files[p] = waiting();
       },
       "Uploading",
       "0 of 3 files \u00b7 3 KB left",
       0,
       "Uploading to B2",
       {"Waiting", "Waiting", "Waiting"}},
      {"one uploading, one done",
       [](Queue& q) {
         q.progress.connected = true;
         q.progress.waiting = 2;
         q.progress.files[A] = {FileState::Kind::Uploading, 0.5f, {}};
         q.progress.files[B] = waiting();
         q.results = {ended(C, JobEnd::uploaded())};
       },
       "Uploading",
       "1 of 3 files \u00b7 0 B left",
       0,
       "Uploading to B2",
       {"Uploading 50%", "Waiting", "Uploaded"}},
      {"paused",
       [](Queue& q) {
         q.progress.connected = true;
         q.progress.paused = true;
         for (const auto& p : {A, B, C}) q.progress.files[p] = waiting();
       },
       "Paused",
       "0 of 3 files \u00b7 Resume in the Cloud backup sidebar.",
       4,
       "Uploading to B2",
       {"Waiting", "Waiting", "Waiting"}},
      {"disconnected, also paused",
       [](Queue& q) {
         q.progress.paused = true;
         for (const auto& p : {A, B, C}) q.progress.files[p] = waiting();
       },
       "Waiting",
       "The account is disconnected: connect it in Preferences \u203a Cloud.",
       2,
       "Uploading to B2",
       {"Waiting", "Waiting", "Waiting"}},
      {"all uploaded or there",
       [](Queue& q) {
         q.results = {ended(A, JobEnd::uploaded()), ended(B, JobEnd::already_there()),
                      ended(C, JobEnd::uploaded())};
       },
       "Uploaded",
       "3 files, each checked against its checksum.",
       1,
       "Upload complete",
       {"Uploaded", "Skipped \u00b7 already there", "Uploaded"}},
      {"one failed",
       [](Queue& q) {
         q.progress.files[A] = {FileState::Kind::Failed, 0, "Access denied"};
         q.results = {ended(A, JobEnd::failed("Access denied")), ended(B, JobEnd::uploaded()),
                      ended(C, JobEnd::uploaded())};
       },
       "Failed",
       "1 file failed \u00b7 Retry in the Cloud backup sidebar.",
       2,
       "Finished with 1 failed upload",
       {"Failed \u00b7 Access denied", "Uploaded", "Uploaded"}},
      {"one cancelled, one never queued",
       [](Queue& q) {
         q.results = {ended(A, JobEnd::uploaded()), ended(B, JobEnd::cancelled())};
       },
       "2 files not uploaded",
       "1 of 3 files uploaded or already there.",
       2,
       "2 files not uploaded",
       {"Uploaded", "Cancelled", "Not uploaded"}},
      {"nothing queued for the account",
       [](Queue& q) { q.results = {ended(A, JobEnd::uploaded(), "other")}; },
       "3 files not uploaded",
       "0 of 3 files uploaded or already there.",
       2,
       "3 files not uploaded",
       {"Not uploaded", "Not uploaded", "Not uploaded"}},
      {"cancelled, then queued again",
       [](Queue& q) {
         q.progress.connected = true;
         q.progress.files[A] = waiting();
         q.results = {ended(A, JobEnd::cancelled()), ended(B, JobEnd::uploaded()),
                      ended(C, JobEnd::uploaded())};
       },
       "Uploading",
       "2 of 3 files \u00b7 0 B left",
       0,
       "Uploading to B2",
       {"Waiting", "Uploaded", "Uploaded"}},
      {"a sidecar failed",
       [](Queue& q) {
         q.progress.files["/staging/A.xmp"] = {FileState::Kind::Failed, 0, "Access denied"};
         q.results = {ended(A, JobEnd::uploaded()), ended(B, JobEnd::uploaded()),
                      ended(C, JobEnd::uploaded())};
       },
       "Failed",
       "1 file failed \u00b7 Retry in the Cloud backup sidebar.",
       2,
       "Finished with 1 failed upload",
       {"Uploaded", "Uploaded", "Uploaded"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Queue q;
    k.script(q);
    auto ui = make(q);
    ui->begin(cloud_only(), std::nullopt, nullptr);
    EXPECT_FALSE(ui->running());
    IngestProgress& w = ui->window();
    EXPECT_TRUE(w.finished());
    EXPECT_EQ(w.ingest_phase(), 1);
    EXPECT_EQ(w.drive_cards().rows().size(), 0);
    EXPECT_EQ(w.route(), "Card \u2192 B2");
    ASSERT_EQ(w.cloud_cards().rows().size(), 1);
    const bridge::DestCard& card = w.cloud_cards().at(0);
    EXPECT_EQ(card.status, k.card_state);
    EXPECT_EQ(card.counts, k.card_summary);
    EXPECT_EQ(card.tone, k.tone);
    EXPECT_EQ(card.role, "Primary");
    EXPECT_EQ(w.result_title(), k.title);
    // The window's title is the running tone while anything is pending, else the card's.
    const bool busy = std::string(k.title).starts_with("Uploading");
    EXPECT_EQ(w.result_tone(), busy ? 0 : k.tone);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(w.file_rows().at(r).cells->at(0).text, k.cells[r]) << r;
    }
    if (std::string(k.title) == "Upload complete") {
      EXPECT_EQ(w.overall_tone(), 1);
      EXPECT_EQ(card.progress, 1.0);
    } else if (std::string(k.title).find("not uploaded") != std::string::npos) {
      EXPECT_EQ(w.overall_tone(), 2);
      EXPECT_LT(card.progress, 1.0);
      EXPECT_TRUE(w.result_detail().endsWith("Run the ingest again to upload the rest."))
          << w.result_detail().toStdString();
    }
  }
}

// The three files of `cloud_only` waiting in a connected queue.
void three_waiting(Queue& q) {
  q.progress.connected = true;
  for (const auto& p : {A, B, C}) q.progress.files[p] = waiting();
  q.progress.waiting = 3;
}

// The 1 s watch follows the queue while the window is open, after the uploads ended too (a Retry
// in the Cloud backup sidebar changes them again), and stops when the window is closed.
TEST(CloudProgress, TheWatchFollowsTheQueueUntilTheWindowIsClosed) {
  Queue q;
  three_waiting(q);
  auto ui = make(q);
  ui->begin(cloud_only(), std::nullopt, nullptr);
  IngestProgress& w = ui->window();
  EXPECT_TRUE(ui->watching_uploads());
  EXPECT_EQ(w.source_state(), "Uploading");
  EXPECT_EQ(w.source_detail(), "Keep it connected until the uploads finish.");
  EXPECT_EQ(w.ingest_title(), "Uploading");
  // The uploads end: the next tick shows it.
  q.script([](Queue& q) {
    q.progress = {};
    q.results = {ended(A, JobEnd::uploaded()), ended(B, JobEnd::uploaded()),
                 ended(C, JobEnd::uploaded())};
  });
  test::pump_until([&] { return w.result_title() == "Upload complete"; });
  EXPECT_EQ(w.result_title(), "Upload complete");
  EXPECT_EQ(w.result_detail(), "3 files on B2, each checked against its checksum.");
  EXPECT_EQ(w.overall_title(), "3 of 3 files uploaded or already there");
  EXPECT_EQ(w.source_state(), "Read");
  EXPECT_EQ(w.ingest_title(), "Result");
  EXPECT_FALSE(ui->uploads_pending());
  // One upload fails and then goes up after a Retry: the window follows both.
  q.script([](Queue& q) { q.results.push_back(ended(C, JobEnd::failed("HTTP 400"))); });
  test::pump_until([&] { return w.cloud_cards().at(0).status == "Failed"; });
  EXPECT_EQ(w.cloud_cards().at(0).counts,
            "1 file failed \u00b7 Retry in the Cloud backup sidebar.");
  EXPECT_EQ(w.result_detail(), "Retry it in the Cloud backup sidebar.");
  q.script([](Queue& q) { q.results.push_back(ended(C, JobEnd::uploaded())); });
  test::pump_until([&] { return w.cloud_cards().at(0).status == "Uploaded"; });
  EXPECT_EQ(w.cloud_cards().at(0).status, "Uploaded");
  EXPECT_EQ(w.result_title(), "Upload complete");
  EXPECT_TRUE(ui->watching_uploads());
  // A cell written meanwhile by anything else says what the queue says again at the next look,
  // though the queue's words for it did not change.
  w.file_rows().at(0).cells->set(
      0, progress::cell(QStringLiteral("Copying 0%"), 0, outcome::CellState::Working));
  test::pump_until([&] { return w.file_rows().at(0).cells->at(0).text == "Uploaded"; });
  EXPECT_EQ(w.file_rows().at(0).cells->at(0).text, "Uploaded");
  // Closed: the watch ends.
  emit w.dismiss();
  EXPECT_FALSE(ui->watching_uploads());
}

// The watch's look at the queue (its copy of the batch's ends and the words made of them) runs
// on a thread of its own: while a look is held there, the window's events still run, and the
// words it made are shown once it ends.
TEST(CloudProgress, TheWatchLooksAtTheQueueOffTheWindowsThread) {
  Queue q;
  three_waiting(q);
  auto ui = make(q);
  const auto ui_thread = std::this_thread::get_id();
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  bool released = false;
  q.on_look = [&] {
    if (std::this_thread::get_id() == ui_thread) return;
    std::unique_lock lock(mu);
    held = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
  };
  const auto release = [&] {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  };
  ui->begin(cloud_only(), std::nullopt, nullptr);
  IngestProgress& w = ui->window();
  q.script([](Queue& q) {
    q.progress = {};
    q.results = {ended(A, JobEnd::uploaded()), ended(B, JobEnd::uploaded()),
                 ended(C, JobEnd::uploaded())};
  });
  const auto is_held = [&] {
    std::lock_guard lock(mu);
    return held;
  };
  test::pump_until(is_held, 30'000);
  if (!is_held()) release();
  ASSERT_TRUE(is_held()) << "no look at the queue ran off the window's thread";
  bool answered = false;
  QTimer::singleShot(0, [&] { answered = true; });
  test::pump_until([&] { return answered; }, 30'000);
  const bool answered_while_held = answered;
  EXPECT_EQ(w.result_title().toStdString(), "Uploading to B2") << "shown before the look ended";
  release();
  EXPECT_TRUE(answered_while_held) << "the window's events stood still while the look worked";
  test::pump_until([&] { return w.result_title() == "Upload complete"; }, 30'000);
  EXPECT_EQ(w.result_title().toStdString(), "Upload complete");
  EXPECT_EQ(w.file_rows().at(2).cells->at(0).text.toStdString(), "Uploaded");
}

// A drive Primary and a cloud Backup that uploads the Primary copies after the transfer.
IngestRequest to_drive_then_cloud() {
  IngestRequest r = cloud_only();
  r.dest_names = {"Primary"};
  r.clouds = {{"acct", "B2", false, false}};
  r.plan.roots = {"/p"};
  for (auto& c : r.plan.primary) c.target = "/p/" + c.file->stem + ".JPG";
  return r;
}

TEST(CloudProgress, UploadsFromThePrimaryFollowTheCopiesThatReachedIt) {
  Queue q;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<IngestSummary()> result = [] {
    IngestSummary s;
    s.dests.resize(1);
    s.dests[0].copied = 2;
    s.dests[0].failed = {{C, "disk error"}};
    for (const auto& p : {A, B}) {
      FileRecord r;
      r.source = p;
      r.target = fs::path("/p") / p.filename();
      r.result.kind = FileResult::Kind::Copied;
      s.files.push_back(r);
    }
    FileRecord failed;
    failed.source = C;
    failed.result.kind = FileResult::Kind::Failed;
    s.files.push_back(failed);
    return s;
  };
  ProgressUi::Services s;
  s.run = [&](const IngestRequest&, const auto&, auto, const std::atomic<bool>&, const run::Sink&) {
    released.wait();
    return result();
  };
  auto ui = make(q, std::move(s));
  ui->begin(to_drive_then_cloud(), std::nullopt, nullptr);
  IngestProgress& w = ui->window();
  EXPECT_EQ(w.route(), "Card \u2192 Primary + B2");
  EXPECT_EQ(w.file_rows().at(0).cells->at(1).text, "After the transfer");
  EXPECT_EQ(w.cloud_cards().at(0).counts, "Uploaded from Primary after the transfer.");
  EXPECT_EQ(w.cloud_cards().at(0).status, "Waiting");
  EXPECT_EQ(w.cloud_cards().at(0).role, "Backup");
  // The Primary copies were queued by the finish hook, before the watch reads the queue.
  ui->finished_hook = [&](const IngestRequest&, const IngestSummary&) {
    q.script([](Queue& q) {
      q.progress.connected = true;
      q.progress.waiting = 2;
      q.progress.files["/p/A.JPG"] = waiting();
      q.progress.files["/p/B.JPG"] = waiting();
    });
  };
  release.set_value();
  test::pump_until([&] { return !ui->running(); });
  ASSERT_FALSE(ui->running());
  EXPECT_EQ(w.file_rows().at(0).cells->at(1).text, "Waiting");
  EXPECT_EQ(w.file_rows().at(2).cells->at(1).text, "Not uploaded \u00b7 not on Primary");
  EXPECT_EQ(w.cloud_cards().at(0).status, "Uploading");
  EXPECT_EQ(w.cloud_cards().at(0).counts, "0 of 3 files \u00b7 0 B left");
  // The window's own title stays the transfer's.
  EXPECT_EQ(w.result_title(), "Finished with 1 problem");
  q.script([](Queue& q) {
    q.progress = {};
    q.results = {ended("/p/A.JPG", JobEnd::uploaded()), ended("/p/B.JPG", JobEnd::uploaded())};
  });
  test::pump_until([&] { return w.cloud_cards().at(0).status != "Uploading"; });
  EXPECT_EQ(w.cloud_cards().at(0).status, "1 file not uploaded");
  EXPECT_EQ(w.cloud_cards().at(0).tone, 2);
  EXPECT_EQ(w.file_rows().at(1).cells->at(1).text, "Uploaded");
  EXPECT_EQ(w.result_title(), "Finished with 1 problem");
}

// A complete transfer whose upload from the Primary finds a copy that reads differently from the
// transfer's checksum: the row says what to do about the copy and the notice no longer says that
// every file is on the Primary, until the copy reads as it should again (it was replaced, and a
// Retry uploaded it). An upload straight from the source keeps the queue's own words.
TEST(CloudProgress, ACopyThatReadsDifferentlyIsNotSaidToBeOnThePrimary) {
  for (const bool from_source : {false, true}) {
    SCOPED_TRACE(from_source ? "from the source" : "from the Primary");
    Queue q;
    ProgressUi::Services s;
    s.run = [](const IngestRequest& r, const auto&, auto, const std::atomic<bool>&,
               const run::Sink&) {
      IngestSummary out;
      out.dests.resize(1);
      out.dests[0].copied = 3;
      for (const auto& c : r.plan.primary) {
        FileRecord rec;
        rec.source = c.file->path;
        rec.target = c.target;
        rec.result.kind = FileResult::Kind::Copied;
        out.files.push_back(rec);
      }
      return out;
    };
    IngestRequest r = to_drive_then_cloud();
    r.clouds[0].from_source = from_source;
    const fs::path read = from_source ? B : fs::path("/p/B.JPG");
    const std::string differs = cloud::upload::reads_differently(read);
    q.results = {ended(from_source ? A : fs::path("/p/A.JPG"), JobEnd::uploaded()),
                 ended(read, JobEnd::failed(differs)),
                 ended(from_source ? C : fs::path("/p/C.JPG"), JobEnd::uploaded())};
    auto ui = make(q, std::move(s));
    ui->begin(std::move(r), std::nullopt, nullptr);
    test::pump_until([&] { return !ui->running(); });
    ASSERT_FALSE(ui->running());
    IngestProgress& w = ui->window();
    EXPECT_EQ(w.result_title(), "Transfer complete");
    const QString cell = w.file_rows().at(1).cells->at(1).text;
    if (from_source) {
      EXPECT_EQ(cell.toStdString(), "Failed \u00b7 " + differs);
      EXPECT_EQ(w.notice_body().toStdString(), "Every file is on Primary.");
      EXPECT_EQ(w.notice_tone(), 1);
      continue;
    }
    EXPECT_EQ(cell.toStdString(),
              "Failed \u00b7 The copy on Primary no longer matches the card: remove it and ingest "
              "the card again");
    EXPECT_EQ(w.notice_body().toStdString(),
              "The copy of B.JPG on Primary no longer matches the card: remove it and ingest the "
              "card again.");
    EXPECT_EQ(w.notice_tone(), 2);
    // Replaced and retried: uploaded, and every file is on the Primary again.
    q.script([&](Queue& q) { q.results.push_back(ended(read, JobEnd::uploaded())); });
    test::pump_until([&] { return w.notice_body() == "Every file is on Primary."; });
    EXPECT_EQ(w.notice_body().toStdString(), "Every file is on Primary.");
    EXPECT_EQ(w.notice_tone(), 1);
    EXPECT_EQ(w.file_rows().at(1).cells->at(1).text, "Uploaded");
  }
}

// The notification of a transfer whose uploads from the Primary still wait says nothing before
// the window does: it is held while they are pending and goes out, with the notice shown, when
// the window is closed.
TEST(CloudProgress, TheNotificationWaitsForTheUploadsFromThePrimary) {
  Queue q;
  q.progress.connected = true;
  for (const auto& p : {"/p/A.JPG", "/p/B.JPG", "/p/C.JPG"}) q.progress.files[p] = waiting();
  q.progress.waiting = 3;
  ProgressUi::Services s;
  s.run = [](const IngestRequest& r, const auto&, auto, const std::atomic<bool>&,
             const run::Sink&) {
    IngestSummary out;
    out.dests.resize(1);
    out.dests[0].copied = 3;
    for (const auto& c : r.plan.primary) {
      FileRecord rec;
      rec.source = c.file->path;
      rec.target = c.target;
      rec.result.kind = FileResult::Kind::Copied;
      out.files.push_back(rec);
    }
    return out;
  };
  auto ui = make(q, std::move(s));
  std::vector<std::string> notified;
  ui->notify_hook = [&](const std::string& title, const std::string& body) {
    notified.push_back(title + ": " + body);
  };
  ui->begin(to_drive_then_cloud(), std::nullopt, nullptr);
  test::pump_until([&] { return !ui->running(); });
  ASSERT_FALSE(ui->running());
  IngestProgress& w = ui->window();
  EXPECT_EQ(w.notice_body().toStdString(), "Every file is on Primary.");
  EXPECT_TRUE(ui->uploads_pending());
  EXPECT_TRUE(notified.empty()) << notified.front();
  emit w.dismiss();
  EXPECT_EQ(notified, std::vector<std::string>{"Transfer complete: Every file is on Primary."});
}

TEST(CloudProgress, ARunThreadThatDiesUploadsNothingAndSaysSo) {
  Queue q;
  ProgressUi::Services s;
  s.run = [](const IngestRequest&, const auto&, auto, const std::atomic<bool>&,
             const run::Sink&) -> IngestSummary { throw std::runtime_error("out of memory"); };
  auto ui = make(q, std::move(s));
  ui->begin(to_drive_then_cloud(), std::nullopt, nullptr);
  test::pump_until([&] { return !ui->running(); });
  IngestProgress& w = ui->window();
  EXPECT_EQ(w.result_title(), "Transfer failed");
  EXPECT_EQ(w.cloud_cards().at(0).status, "3 files not uploaded");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(w.file_rows().at(r).cells->at(1).text, "Not uploaded");
}

}  // namespace
