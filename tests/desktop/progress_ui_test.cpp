// The transfer window's controller against the window's interface (without its view): scripted
// engine events through the run thread's channel (cells, a zero-byte file, the Log tab, the
// route), the outcome of every kind of end, a run thread that dies, a lost source, and an ingest
// from the Ingest window's Start to two real folders with valid hash lists.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <semaphore>
#include <set>
#include <span>
#include <thread>

#include <QQuickItem>
#include <QQuickWindow>

#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/ingest/progress_ui.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/util/display_text.hpp"
#include "support/asc_mhl.hpp"
#include "support/camera_fixture.hpp"
#include "support/event_loop.hpp"
#include "support/power_cut_fs.hpp"
#include "support/quick_engine.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

camera::SourceFile file(const std::string& stem, uint64_t size, MediaKind kind) {
  camera::SourceFile f;
  f.path = fs::path("/card/DCIM") / (stem + ".JPG");
  f.stem = stem;
  f.ext = "JPG";
  f.size = size;
  f.kind = kind;
  return f;
}

// A request for the files to Primary and Backup, by default two (100 bytes and an empty one).
IngestRequest request(std::vector<camera::SourceFile> files = {file("A", 100, MediaKind::Jpeg),
                                                               file("B", 0, MediaKind::Jpeg)}) {
  IngestRequest r;
  r.source = "/card";
  r.source_name = "Card";
  r.dest_names = {"Primary", "Backup"};
  r.settings.verification = settings::Verification::SourceAndDestination;
  r.plan.roots = {"/p", "/b"};
  for (const auto& f : files) {
    r.plan.primary.push_back({f, "/p/" + f.stem + ".JPG", "/p/" + f.stem + ".xmp", false});
    r.plan.backup.push_back({f, "/b/" + f.stem + ".JPG", "/b/" + f.stem + ".xmp", false});
  }
  return r;
}

IngestSummary summary(uint64_t copied = 2) {
  IngestSummary s;
  s.dests.resize(2);
  for (auto& d : s.dests) d.copied = copied;
  s.verification = settings::Verification::SourceAndDestination;
  return s;
}

LogEntry entry(Severity severity, Place place = Place::source()) {
  return {"10:00:00", severity, place, "A.JPG", "Something happened."};
}

// A controller whose run thread waits for the test before returning `result`.
struct Harness {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<IngestSummary()> result = [] { return summary(); };
  std::vector<std::pair<std::string, std::string>> notified;
  bool present = true;
  std::shared_ptr<ProgressUi> ui;

  explicit Harness(system::CardWatch::Options watch = {}) {
    (void)test::quick_engine();
    ProgressUi::Services s;
    s.card_watch = watch;
    s.run = [this](const IngestRequest&, const auto&, auto, const std::atomic<bool>&,
                   const run::Sink&) {
      released.wait();
      return result();
    };
    s.source_present = [this](const IngestRequest&) { return present; };
    ui = ProgressUi::create(std::make_unique<IngestProgress>(), std::move(s));
    ui->notify_hook = [this](const std::string& t, const std::string& b) {
      notified.emplace_back(t, b);
    };
  }
  // A test that fails before end() must not leave the run thread waiting: the controller joins
  // it when it goes.
  ~Harness() {
    if (!ended) release.set_value();
  }
  bool ended = false;
  IngestProgress& w() { return ui->window(); }
  QString cell(int row, int dest) { return w().file_rows().at(row).cells->at(dest).text; }
  void end() {
    ended = true;
    release.set_value();
    test::pump_until([&] { return !ui->running(); });
    ASSERT_FALSE(ui->running());
  }
};

// The cells a row must show on Primary and Backup.
struct Cells {
  int row;
  const char* primary;
  const char* backup;
};

// An event, then the cells it must leave.
struct Step {
  IngestEvent event;
  std::vector<Cells> cells;
};

void play(Harness& h, std::span<const Step> steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    h.ui->pump(steps[i].event);
    for (const auto& c : steps[i].cells) {
      EXPECT_EQ(h.cell(c.row, 0), c.primary) << "step " << i << ", row " << c.row;
      EXPECT_EQ(h.cell(c.row, 1), c.backup) << "step " << i << ", row " << c.row;
    }
  }
}

TEST(ProgressUi, CellsFollowTheEventsAndAZeroByteFileCountsAsOne) {
  Harness h;
  h.ui->begin(request(), std::nullopt, nullptr);
  EXPECT_TRUE(h.ui->running());
  EXPECT_EQ(h.cell(0, 0), "Waiting");
  const Step steps[] = {
      {event::Progress{{30, 30}, 30}, {{0, "Waiting", "Waiting"}}},  // before any file: no change
      {event::FileStarted{"A.JPG", 0}, {{0, "Copying 0%", "Copying 0%"}}},
      {event::Progress{{80, 50}, 80}, {{0, "Copying 50%", "Copying 20%"}}},
      {event::Progress{{210, 130}, 130}, {{0, "Verifying 80%", "Copying 100%"}}},
      {event::FileDone{{Outcome::copied(), Outcome::failed("disk error")}, 0},
       {{0, "Verified", "Failed \u00b7 disk error"}}},
      {event::FileStarted{"B.JPG", 1}, {{1, "Copying 0%", "Copying 0%"}}},
      {event::Progress{{211, 130}, 130}, {{1, "Copying 100%", "Copying 0%"}}},
      {event::FileDone{{Outcome::copied(), Outcome::already_there()}, 1},
       {{1, "Verified", "Skipped \u00b7 already there"}}},
  };
  play(h, steps);
  EXPECT_EQ(h.w().file_name(), "B.JPG");
  EXPECT_EQ(h.w().file_ext(), "JPG");
  h.end();
}

// A large file's read-back runs while the next file is copied: the bytes it reads back after the
// next file's start (`earlier`) belong to it, not to the next file, whose cell says "Copying" until
// its own copy is written; its own cells say "Verifying" until its outcome comes.
TEST(ProgressUi, TheReadBackOfTheFileBeforeDoesNotCountForTheNextOne) {
  Harness h;
  h.ui->begin(request({file("A", 100, MediaKind::Video), file("B", 100, MediaKind::Video),
                       file("C", 100, MediaKind::Video)}),
              std::nullopt, nullptr);
  const Step steps[] = {
      {event::FileStarted{"A.MOV", 0}, {{0, "Copying 0%", "Copying 0%"}}},
      {event::Progress{{100, 100}, 100}, {{0, "Copying 100%", "Copying 100%"}}},
      {event::Progress{{120, 110}, 100}, {{0, "Verifying 20%", "Verifying 10%"}}},
      {event::FileStarted{"B.MOV", 1},
       {{1, "Copying 0%", "Copying 0%"}, {0, "Verifying 20%", "Verifying 10%"}}},
      // A's read-back ends (80 and 90 bytes) while B is written (50 and 30).
      {event::Progress{{250, 230}, 150, {80, 90}},
       {{1, "Copying 50%", "Copying 30%"}, {0, "Verifying 100%", "Verifying 100%"}}},
      {event::FileDone{{Outcome::copied(), Outcome::copied()}, 0},
       {{0, "Verified", "Verified"}, {1, "Copying 50%", "Copying 30%"}}},
      {event::Progress{{300, 300}, 200, {80, 90}}, {{1, "Copying 100%", "Copying 100%"}}},
      // B's read-back has not begun when C starts: B is verifying from 0%.
      {event::FileStarted{"C.MOV", 2},
       {{2, "Copying 0%", "Copying 0%"}, {1, "Verifying 0%", "Verifying 0%"}}},
      {event::Progress{{340, 310}, 200, {120, 100}},
       {{1, "Verifying 40%", "Verifying 10%"}, {2, "Copying 0%", "Copying 0%"}}},
      {event::Progress{{400, 380}, 250, {120, 100}},
       {{1, "Verifying 40%", "Verifying 10%"}, {2, "Copying 60%", "Copying 70%"}}},
  };
  play(h, steps);
  h.end();
}

// Once every byte is read the time left gives way to what is still done: the copies finished,
// then the paper trail written, as the request keeps it.
TEST(ProgressUi, OnceEverythingIsReadTheDetailSaysWhatIsStillDone) {
  const std::pair<uint8_t, const char*> trails[] = {{0, "Writing the hash lists\u2026"},
                                                    {1, "Writing the transfer logs\u2026"},
                                                    {2, "Writing the transfer log\u2026"}};
  for (const auto& [kind, text] : trails) {
    SCOPED_TRACE(text);
    Harness h;
    IngestRequest r = request();
    r.log_kind = kind;
    h.ui->begin(std::move(r), std::nullopt, nullptr);
    h.ui->pump(event::Started{2, 100});
    h.ui->pump(event::FileStarted{"A.JPG", 0});
    h.ui->pump(event::Progress{{100, 100}, 100});
    h.ui->refresh();
    EXPECT_EQ(h.w().overall_detail(), "Finishing the copies\u2026");
    h.ui->pump(event::FileDone{{Outcome::copied(), Outcome::copied()}, 0});
    h.ui->pump(event::FileStarted{"B.JPG", 1});
    h.ui->pump(event::FileDone{{Outcome::copied(), Outcome::copied()}, 1});
    h.ui->refresh();
    EXPECT_EQ(h.w().overall_detail(), text);
    h.end();
  }
}

// The header names the source's size (every file, sidecars included) and its media files.
TEST(ProgressUi, TheSourceSummaryCountsMediaFilesAndAllBytes) {
  Harness h;
  IngestRequest r = request();
  camera::SourceFile xmp = file("A", 2000, MediaKind::Jpeg);
  xmp.ext = "XMP";
  xmp.sidecar = true;
  r.plan.primary.push_back({xmp, "/p/A.XMP", "/p/A.xmp", false});
  r.plan.backup.push_back({xmp, "/b/A.XMP", "/b/A.xmp", false});
  h.ui->begin(std::move(r), std::nullopt, nullptr);
  EXPECT_EQ(h.w().source_summary(), QString::fromStdString(fmt::format(
                                        "{} \u00b7 2 files", display_text::human_bytes(2100))));
  h.end();
  Harness one;
  IngestRequest single = request({file("A", 100, MediaKind::Jpeg)});
  one.ui->begin(std::move(single), std::nullopt, nullptr);
  EXPECT_EQ(one.w().source_summary(), QString::fromStdString(fmt::format(
                                          "{} \u00b7 1 file", display_text::human_bytes(100))));
  one.end();
}

TEST(ProgressUi, TheLogTabAndTheRoute) {
  Harness h;
  h.ui->begin(request(), std::nullopt, nullptr);
  EXPECT_EQ(h.w().reading_from(), "Reading from Card");
  EXPECT_EQ(h.w().route_note(), "Read once, written to Primary and Backup at the same time.");
  struct Step {
    Severity severity;
    int tab;  // after the entry, the tab having been set back to Files before it
  };
  const Step steps[] = {{Severity::Warning, 0},
                        {Severity::Error, 1},
                        {Severity::Warning, 1},  // the count is still 1
                        {Severity::Error, 0},
                        {Severity::Fatal, 1}};
  for (const auto& s : steps) {
    h.w().set_selected_tab(0);
    h.ui->pump(event::Log{entry(s.severity)});
    EXPECT_EQ(h.w().selected_tab(), s.tab);
  }
  EXPECT_EQ(h.w().problem_count(), 3);
  EXPECT_EQ(h.w().log_rows().rows().size(), 5);
  EXPECT_EQ(h.w().route(), "Card \u2192 Primary + Backup");
  h.ui->pump(event::DestLost{0, DestState::Disconnected});
  EXPECT_EQ(h.w().route(), "Card \u2192 Primary (lost), Backup");
  EXPECT_EQ(h.w().route_note(), "Primary is offline. Writing to Backup only.");
  h.end();
}

// While copying: the footer, the notice of a destination that left and the cards, after each
// event of two runs of three 100-byte files, one where the Primary fills up at the third file and
// one where the Backup is unplugged at the second.
TEST(ProgressUi, ADestinationThatLeavesMidRunIsNamedWithWhatItLacks) {
  const auto three = [] {
    return request({file("A", 100, MediaKind::Jpeg), file("B", 100, MediaKind::Jpeg),
                    file("C", 100, MediaKind::Jpeg)});
  };
  const QString skipped = "Files already on a destination are skipped for that destination only.";
  struct Step {
    IngestEvent event;
    const char* notice_title;
    const char* notice_body;
    int notice_tone;
    int state_tone;
    const char* overall_title;
    QString overall_hint;
    const char* primary_card;
    const char* backup_card;
    double primary_bar;  // bytes written (each copy read back, so twice its size) of 600
  };
  const Outcome ok = Outcome::copied();
  const Outcome full = Outcome::failed("No space left on device");
  const Outcome gone = Outcome::failed("Input/output error");
  const Outcome none = Outcome::not_copied();
  const char* busy = "Writing";
  struct Run {
    const char* name;
    std::vector<Step> steps;
    int lost;  // the card of the destination that left
    const char* lost_counts;
  };
  const Run runs[] = {
      {"the Primary fills up",
       {
           {event::FileStarted{"A.JPG", 0}, "", "", 0, 0, "0 of 3 files \u00b7 0 B of 300 B",
            skipped, busy, busy, 0.0},
           {event::Progress{{200, 200}, 100}, "", "", 0, 0, "0 of 3 files \u00b7 100 B of 300 B",
            skipped, busy, busy, 1.0 / 3},
           {event::FileDone{{ok, ok}, 0}, "", "", 0, 0, "1 of 3 files \u00b7 100 B of 300 B",
            skipped, busy, busy, 1.0 / 3},
           {event::FileStarted{"B.JPG", 1}, "", "", 0, 0, "1 of 3 files \u00b7 100 B of 300 B",
            skipped, busy, busy, 1.0 / 3},
           {event::Progress{{400, 400}, 200}, "", "", 0, 0, "1 of 3 files \u00b7 200 B of 300 B",
            skipped, busy, busy, 2.0 / 3},
           {event::FileDone{{ok, ok}, 1}, "", "", 0, 0, "2 of 3 files \u00b7 200 B of 300 B",
            skipped, busy, busy, 2.0 / 3},
           {event::FileStarted{"C.JPG", 2}, "", "", 0, 0, "2 of 3 files \u00b7 200 B of 300 B",
            skipped, busy, busy, 2.0 / 3},
           {event::Progress{{450, 600}, 300}, "", "", 0, 0, "2 of 3 files \u00b7 300 B of 300 B",
            skipped, busy, busy, 0.75},
           {event::DestLost{0, DestState::Full}, "Primary is full.",
            "The transfer continues to Backup only. 1 file is missing from the primary.", 2, 2,
            "2 of 3 files \u00b7 300 B of 300 B",
            "The transfer ends if Backup disconnects too, since no destination would be left.",
            "Full", busy, 0.75},
           {event::FileDone{{full, ok}, 2}, "Primary is full.",
            "The transfer continues to Backup only. 1 file is missing from the primary.", 2, 2,
            "3 of 3 files \u00b7 300 B of 300 B",
            "The transfer ends if Backup disconnects too, since no destination would be left.",
            "Full", busy, 0.75},
       },
       0,
       "Copied 2 \u00b7 Skipped 0 \u00b7 Failed 1"},
      {"the Backup is unplugged",
       {
           {event::FileStarted{"A.JPG", 0}, "", "", 0, 0, "0 of 3 files \u00b7 0 B of 300 B",
            skipped, busy, busy, 0.0},
           {event::FileDone{{ok, ok}, 0}, "", "", 0, 0, "1 of 3 files \u00b7 0 B of 300 B", skipped,
            busy, busy, 0.0},
           {event::FileStarted{"B.JPG", 1}, "", "", 0, 0, "1 of 3 files \u00b7 0 B of 300 B",
            skipped, busy, busy, 0.0},
           {event::DestLost{1, DestState::Disconnected}, "Backup disconnected.",
            "The transfer continues to Primary only. 2 files are missing from the backup.", 2, 2,
            "1 of 3 files \u00b7 0 B of 300 B",
            "The transfer ends if Primary disconnects too, since no destination would be left.",
            busy, "Disconnected", 0.0},
           {event::FileDone{{ok, gone}, 1}, "Backup disconnected.",
            "The transfer continues to Primary only. 2 files are missing from the backup.", 2, 2,
            "2 of 3 files \u00b7 0 B of 300 B",
            "The transfer ends if Primary disconnects too, since no destination would be left.",
            busy, "Disconnected", 0.0},
           {event::FileStarted{"C.JPG", 2}, "Backup disconnected.",
            "The transfer continues to Primary only. 2 files are missing from the backup.", 2, 2,
            "2 of 3 files \u00b7 0 B of 300 B",
            "The transfer ends if Primary disconnects too, since no destination would be left.",
            busy, "Disconnected", 0.0},
           {event::FileDone{{ok, none}, 2}, "Backup disconnected.",
            "The transfer continues to Primary only. 2 files are missing from the backup.", 2, 2,
            "3 of 3 files \u00b7 0 B of 300 B",
            "The transfer ends if Primary disconnects too, since no destination would be left.",
            busy, "Disconnected", 0.0},
       },
       1,
       "Copied 1 \u00b7 Skipped 0 \u00b7 Failed 1 \u00b7 Not copied 1"},
      // A Backup that turned read-only, or whose folder was moved away, did not disconnect: the
      // notice says what its card says.
      {"the Backup turns read-only",
       {
           {event::FileStarted{"A.JPG", 0}, "", "", 0, 0, "0 of 3 files \u00b7 0 B of 300 B",
            skipped, busy, busy, 0.0},
           {event::DestLost{1, DestState::Disconnected, DestLoss::ReadOnly}, "Backup is read-only.",
            "The transfer continues to Primary only. 3 files are missing from the backup.", 2, 2,
            "0 of 3 files \u00b7 0 B of 300 B",
            "The transfer ends if Primary disconnects too, since no destination would be left.",
            busy, "Read-only", 0.0},
       },
       1,
       "Copied 0 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 3"},
      {"the Primary's folder is moved away",
       {
           {event::FileStarted{"A.JPG", 0}, "", "", 0, 0, "0 of 3 files \u00b7 0 B of 300 B",
            skipped, busy, busy, 0.0},
           {event::DestLost{0, DestState::Disconnected, DestLoss::Removed},
            "Primary was moved or removed.",
            "The transfer continues to Backup only. 3 files are missing from the primary.", 2, 2,
            "0 of 3 files \u00b7 0 B of 300 B",
            "The transfer ends if Backup disconnects too, since no destination would be left.",
            "Moved or removed", busy, 0.0},
       },
       0,
       "Copied 0 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 3"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    Harness h;
    h.ui->begin(three(), std::nullopt, nullptr);
    int n = 0;
    for (const auto& s : run.steps) {
      SCOPED_TRACE(++n);
      h.ui->pump(s.event);
      IngestProgress& w = h.w();
      EXPECT_EQ(w.notice_title(), s.notice_title);
      EXPECT_EQ(w.notice_body(), s.notice_body);
      EXPECT_EQ(w.notice_tone(), s.notice_tone);
      EXPECT_EQ(w.state_tone(), s.state_tone);
      EXPECT_EQ(w.overall_title(), s.overall_title);
      EXPECT_EQ(w.overall_tone(), 0);
      EXPECT_EQ(w.overall_hint(), s.overall_hint);
      ASSERT_EQ(w.drive_cards().rows().size(), 2);
      EXPECT_EQ(w.drive_cards().at(0).status, s.primary_card);
      EXPECT_EQ(w.drive_cards().at(1).status, s.backup_card);
      EXPECT_NEAR(w.drive_cards().at(0).progress, s.primary_bar, 1e-9);
    }
    // The lost card counts what it will not get.
    EXPECT_EQ(h.w().drive_cards().at(run.lost).counts.toStdString(), run.lost_counts);
    h.end();
  }
}

// The events the pump finds queued at one turn are shown together: the window then reads as if
// each had been shown on its own.
TEST(ProgressUi, EventsQueuedTogetherShowAsOneByOne) {
  const std::vector<IngestEvent> events = {
      event::Started{3, 300},
      event::FileStarted{"A.JPG", 0},
      event::Progress{{150, 100}, 100},
      event::FileDone{{Outcome::copied(), Outcome::copied()}, 0},
      event::FileStarted{"B.JPG", 1},
      event::Progress{{300, 150}, 200},
      event::DestLost{1, DestState::Full},
      event::FileDone{{Outcome::copied(), Outcome::failed("No space left on device")}, 1},
      event::FileStarted{"C.JPG", 2},
      event::Progress{{350, 150}, 250},
  };
  const auto three = [] {
    return request({file("A", 100, MediaKind::Jpeg), file("B", 100, MediaKind::Jpeg),
                    file("C", 100, MediaKind::Jpeg)});
  };
  auto snapshot = [](IngestProgress& w) {
    std::vector<QString> out{w.file_name(),
                             w.file_detail(),
                             w.next_file(),
                             w.route(),
                             w.route_note(),
                             w.notice_title(),
                             w.notice_body(),
                             w.overall_title(),
                             w.overall_hint(),
                             w.state_text(),
                             w.source_detail(),
                             QString::number(w.current_row()),
                             QString::number(w.file_progress())};
    for (const auto& row : w.file_rows().rows()) {
      for (const auto& c : row.cells->rows()) out.push_back(c.text);
    }
    for (const auto& c : w.drive_cards().rows()) out.push_back(c.status + " " + c.counts);
    return out;
  };
  Harness one_by_one;
  one_by_one.ui->begin(three(), std::nullopt, nullptr);
  for (const auto& e : events) one_by_one.ui->pump(e);

  // The same events sent by the run thread at once, then shown at the pump's turn.
  std::promise<void> sent;
  Harness together;
  auto send_all = [&](const run::Sink& sink) {
    for (const auto& e : events) sink(e);
    sent.set_value();
  };
  ProgressUi::Services s;
  s.run = [&](const IngestRequest&, const auto&, auto, const std::atomic<bool>&,
              const run::Sink& sink) {
    send_all(sink);
    together.released.wait();
    return summary();
  };
  together.ui = ProgressUi::create(std::make_unique<IngestProgress>(), std::move(s));
  together.ui->begin(three(), std::nullopt, nullptr);
  sent.get_future().wait();
  test::pump_until([&] { return together.w().current_row() == 2; });
  EXPECT_EQ(snapshot(together.w()), snapshot(one_by_one.w()));
  EXPECT_EQ(together.w().file_rows().at(1).cells->at(1).text,
            "Failed \u00b7 No space left on device");
  together.end();
  one_by_one.end();
}

// Counts the queued calls delivered to the application object (the run thread's drains).
struct AppCalls : QObject {
  int count = 0;
  bool eventFilter(QObject* target, QEvent* event) override {
    if (target == QCoreApplication::instance() && event->type() == QEvent::MetaCall) ++count;
    return false;
  }
};

// The run thread posts one drain at a time, however fast it sends: 1,000 events sent while the
// UI thread is held come to the window in one drain, which shows them all.
TEST(ProgressUi, EventsSentWhileTheUiThreadIsHeldComeInOneDrain) {
  constexpr int kEvents = 1000;
  std::promise<void> go, sent;
  Harness h;
  ProgressUi::Services s;
  s.run = [&, started = go.get_future().share()](const IngestRequest&, const auto&, auto,
                                                 const std::atomic<bool>&, const run::Sink& sink) {
    started.wait();
    for (int i = 0; i < kEvents; ++i) sink(event::Log{entry(Severity::Warning)});
    sent.set_value();
    h.released.wait();
    return summary();
  };
  h.ui = ProgressUi::create(std::make_unique<IngestProgress>(), std::move(s));
  h.ui->begin(request(), std::nullopt, nullptr);
  // Whatever the start posted is delivered before the run thread sends anything.
  QCoreApplication::sendPostedEvents();
  AppCalls calls;
  QCoreApplication::instance()->installEventFilter(&calls);
  go.set_value();
  sent.get_future().wait();  // the UI thread is held until every event is sent
  QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  QCoreApplication::instance()->removeEventFilter(&calls);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(h.w().log_rows().rows().size(), kEvents);
  h.end();
}

// The rows of the Files table drawn wholly inside its view.
int shown_rows(QQuickItem* list) {
  const qreal top = list->property("contentY").toReal();
  const qreal bottom = top + list->height();
  auto* content = list->property("contentItem").value<QQuickItem*>();
  int shown = 0;
  for (QQuickItem* d : content->childItems()) {
    if (!d->isVisible() || d->property("row").isNull()) continue;
    if (d->y() >= top - 0.5 && d->y() + d->height() <= bottom + 0.5) ++shown;
  }
  return shown;
}

// Three transfers in a row in one controller and its real view: each starts clean (heading,
// result, notice, the Files table at its top) and centred over the main window, and each end
// counts the files read.
TEST(ProgressUi, EachTransferInARowStartsClean) {
  QQmlEngine& engine = test::quick_engine();
  auto api = IngestProgress::create(engine);
  ASSERT_TRUE(api);
  QQuickWindow* win = api->window();
  QQuickWindow main;
  main.setGeometry(100, 50, 1600, 1000);
  main.show();
  winpos::set_main(&main);
  // Each run ends when the test has shown its files.
  auto go = std::make_shared<std::counting_semaphore<>>(0);
  ProgressUi::Services services;
  services.run = [go](const IngestRequest&, const auto&, auto, const std::atomic<bool>&,
                      const run::Sink&) {
    go->acquire();
    IngestSummary s = summary();
    // A folder that is there: only folders still there are opened.
    s.dests[0].photo_folders = {fs::temp_directory_path()};
    return s;
  };
  auto ui = ProgressUi::create(std::move(api), std::move(services));
  // A failed assertion must not leave a run thread waiting for the controller to join it.
  struct ReleaseAll {
    std::shared_ptr<std::counting_semaphore<>> go;
    ~ReleaseAll() { go->release(4); }
  } release_all{go};
  IngestProgress& w = ui->window();
  std::vector<std::vector<fs::path>> opened;
  ui->open_folders_hook = [&](std::vector<fs::path> f, bool) { opened.push_back(std::move(f)); };
  auto* list = qobject_cast<QQuickItem*>(test::find_object(win->contentItem(), "list"));
  ASSERT_NE(list, nullptr);

  // The last run is of one file, whose counts agree in number.
  const int counts[] = {63, 6, 1};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const int n = counts[run];
    std::vector<camera::SourceFile> files;
    for (int i = 0; i < n; ++i)
      files.push_back(file(fmt::format("F{:03}", i), 10, MediaKind::Jpeg));
    ui->begin(request(files), std::nullopt, nullptr);
    ASSERT_TRUE(win->isVisible());
    // Centred over the main window, kept inside the screen (the test screen is smaller than
    // the window, which then starts at the screen's corner).
    const QRect screen = main.screen()->availableGeometry();
    const QMargins m = win->frameMargins();
    const winpos::Rect centred = winpos::centered({main.x(), main.y(), main.width(), main.height()},
                                                  win->width(), win->height());
    const winpos::Rect at =
        winpos::clamped({centred.x - m.left(), centred.y - m.top(), win->frameGeometry().width(),
                         win->frameGeometry().height()},
                        {screen.x(), screen.y(), screen.width(), screen.height()});
    EXPECT_EQ(win->framePosition(), QPoint(at.x, at.y));
    EXPECT_EQ(w.ingest_title(), "Now copying");
    EXPECT_EQ(w.ingest_subtitle(), "One file at a time, to every live destination");
    EXPECT_TRUE(w.result_title().isEmpty());
    EXPECT_TRUE(w.notice_title().isEmpty());
    EXPECT_EQ(w.source_detail(), "Reading file 0 of " + QString::number(n));
    QCoreApplication::processEvents();
    const int fit = static_cast<int>(list->height() / 36);
    ASSERT_GE(fit, 6);
    EXPECT_EQ(shown_rows(list), std::min(n, fit)) << "a new run shows its first rows";
    for (int i = 0; i < n; ++i) {
      const auto name = fmt::format("F{:03}.JPG", i);
      ui->pump(event::FileStarted{name, static_cast<uint64_t>(i)});
      ui->pump(event::FileDone{{Outcome::copied(), Outcome::copied()}, static_cast<uint64_t>(i)});
    }
    QCoreApplication::processEvents();
    if (n > 20) {
      EXPECT_GT(list->property("contentY").toReal(), 0.0) << "it follows the file read";
    }
    go->release();
    test::pump_until([&] { return !ui->running(); });
    ASSERT_FALSE(ui->running());
    EXPECT_EQ(w.result_title(), "Transfer complete");
    EXPECT_EQ(w.ingest_title(), "Result");
    const QString word = n == 1 ? QStringLiteral("file") : QStringLiteral("files");
    EXPECT_EQ(w.source_detail(), QStringLiteral("%1 of %1 %2 read").arg(n).arg(word));
    // Closed (the last time through Open contact sheets, which hands over the copied photo
    // folders and then closes as well), and the main window moved before the next transfer.
    if (run < 2) {
      emit w.dismiss();
    } else {
      opened.clear();
      emit w.open_sheets();
      EXPECT_EQ(opened, (std::vector<std::vector<fs::path>>{{fs::temp_directory_path()}}));
    }
    EXPECT_FALSE(win->isVisible());
    main.setPosition(main.x() + 40, main.y() + 30);
  }
  winpos::set_main(nullptr);
}

TEST(ProgressUi, EveryEndHasItsOutcome) {
  struct Case {
    const char* name;
    std::function<IngestSummary()> summary;
    int problems;  // error entries logged during the run
    const char* title;
    int tone;
  };
  const Case cases[] = {
      {"complete", [] { return summary(); }, 0, "Transfer complete", 1},
      {"cancelled",
       [] {
         auto s = summary(1);
         s.cancelled = true;
         return s;
       },
       0, "Transfer cancelled", 2},
      {"no destination left",
       [] {
         auto s = summary(1);
         for (auto& d : s.dests) d.state = DestState::Full;
         return s;
       },
       1, "Transfer stopped", 3},
      {"problems", [] { return summary(); }, 2, "Finished with 2 problems", 2},
      {"a copy missing without a logged error",
       [] {
         auto s = summary();
         s.dests[1].copied = 1;
         s.dests[1].not_copied = 1;
         return s;
       },
       0, "Finished with 1 problem", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    h.result = k.summary;
    h.ui->begin(request(), std::nullopt, nullptr);
    for (int i = 0; i < k.problems; ++i) h.ui->pump(event::Log{entry(Severity::Error)});
    h.end();
    EXPECT_EQ(h.w().result_title(), k.title);
    EXPECT_EQ(h.w().result_tone(), k.tone);
    EXPECT_TRUE(h.w().finished());
  }
}

// The hint names every file that exists only on the card: the unreadable ones and those that
// failed on every destination, each once; not one that a destination holds. A source folder that
// could not be read comes first, three by name.
TEST(ProgressUi, TheHintNamesEveryFileThatExistsOnlyOnTheCard) {
  struct Case {
    const char* name;
    std::vector<const char*> unreadable;
    std::vector<const char*> failed_primary, failed_backup;
    const char* hint;
    std::vector<const char*> folders = {};  // source folders that could not be read
  };
  const Case cases[] = {
      {"one unreadable",
       {"A"},
       {},
       {},
       "A.JPG exists only on Card. Keep the card until you have checked it."},
      {"failed on both",
       {},
       {"B"},
       {"B"},
       "B.JPG exists only on Card. Keep the card until you have checked it."},
      {"failed on one destination only", {}, {"B"}, {}, ""},
      {"unreadable and failed on both",
       {"A"},
       {"B", "C"},
       {"C", "B"},
       "A.JPG, B.JPG and C.JPG exist only on Card. Keep the card until you have checked them."},
      {"more than three",
       {"A", "B"},
       {"C", "D"},
       {"C", "D"},
       "A.JPG, B.JPG, C.JPG and 1 more exist only on Card. Keep the card until you have checked "
       "them."},
      {"a folder not read",
       {},
       {},
       {},
       "DCIM/103LOCK could not be read: keep the card until you have checked it.",
       {"DCIM/103LOCK"}},
      {"a folder not read and an unreadable file",
       {"A"},
       {},
       {},
       "DCIM/103LOCK could not be read: keep the card until you have checked it. A.JPG exists "
       "only on Card. Keep the card until you have checked it.",
       {"DCIM/103LOCK"}},
      {"four folders not read",
       {},
       {},
       {},
       "DCIM/1, DCIM/2, DCIM/3 and 1 more could not be read: keep the card until you have checked "
       "them.",
       {"DCIM/1", "DCIM/2", "DCIM/3", "DCIM/4"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    h.result = [&] {
      auto s = summary(0);
      for (const char* f : k.unreadable)
        s.unreadable.emplace_back(fmt::format("/card/{}.JPG", f), "bad");
      for (const char* f : k.failed_primary)
        s.dests[0].failed.emplace_back(fmt::format("/card/{}.JPG", f), "x");
      for (const char* f : k.failed_backup)
        s.dests[1].failed.emplace_back(fmt::format("/card/{}.JPG", f), "x");
      for (const char* f : k.folders) {
        s.unreadable_folders.push_back(
            {fmt::format("/card/{}", f), f, "Permission denied", Error::system_text(EACCES)});
      }
      return s;
    };
    std::vector<camera::SourceFile> files;
    for (const char* f : {"A", "B", "C", "D"}) files.push_back(file(f, 100, MediaKind::Jpeg));
    h.ui->begin(request(files), std::nullopt, nullptr);
    h.end();
    EXPECT_EQ(h.w().overall_hint(), k.hint);
  }
}

// The result's sentence names only the destinations where every planned copy was made and
// checked, in each verification mode; a destination with failures is named with
// their count.
TEST(ProgressUi, TheResultSentenceNamesOnlyTheDestinationsThatVerified) {
  struct Case {
    const char* name;
    settings::Verification mode;
    size_t failed_on_backup;
    const char* lines;
  };
  const Case cases[] = {
      {"both verified", settings::Verification::SourceAndDestination, 0,
       "Checksums matched on Primary and Backup."},
      {"every copy to Backup failed", settings::Verification::SourceAndDestination, 2,
       "Checksums matched on Primary.\n2 files failed on Backup (see Log)."},
      {"size checks, one failure", settings::Verification::Transfer, 1,
       "Every copy matched its source's size on Primary.\n1 file failed on Backup (see Log)."},
      {"source read twice", settings::Verification::Source, 2,
       "The source read the same twice; every copy matched its size on Primary.\n2 files "
       "failed on Backup (see Log)."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    h.result = [&] {
      auto s = summary();
      s.verification = k.mode;
      s.dests[1].copied -= k.failed_on_backup;
      for (size_t i = 0; i < k.failed_on_backup; ++i) {
        s.dests[1].failed.emplace_back("/card/DCIM/A.JPG", "Input/output error");
      }
      return s;
    };
    auto req = request();
    req.settings.verification = k.mode;
    h.ui->begin(std::move(req), std::nullopt, nullptr);
    h.end();
    const std::string detail = h.w().result_detail().toStdString();
    EXPECT_EQ(detail.substr(detail.find('\n') + 1), k.lines) << detail;
  }
}

// The result's first line counts the window's files with the word's number ("1 file", never
// "1 files").
TEST(ProgressUi, TheResultCountsItsFilesInTheRightNumber) {
  for (const auto& [files, word] :
       std::vector<std::pair<size_t, std::string>>{{1, "1 file \u00b7 "}, {2, "2 files \u00b7 "}}) {
    Harness h;
    h.result = [files] { return summary(files); };
    std::vector<camera::SourceFile> list{file("A", 100, MediaKind::Jpeg)};
    if (files == 2) list.push_back(file("B", 0, MediaKind::Jpeg));
    h.ui->begin(request(list), std::nullopt, nullptr);
    h.end();
    EXPECT_TRUE(h.w().result_detail().toStdString().starts_with(word))
        << h.w().result_detail().toStdString();
  }
}

// Files found already there were not read back by this run: the result says how many were on
// which destination and on what ground the plan found them (a hash list's record, or the copy
// hashed while planning), names as checked only the destinations that received copies, and a
// destination card reads "Verified" only where this run read copies back.
TEST(ProgressUi, FilesAlreadyThereAreNamedWithTheirGroundAndNeverAsVerified) {
  using V = settings::Verification;
  struct Case {
    const char* name;
    V mode;
    uint64_t copied_on_primary;  // of two files; the others were already there
    uint64_t copied_on_backup;
    bool by_hash_list;
    const char* lines;
    const char* subtitle;
    const char* primary_card;
    const char* backup_card;
  };
  const Case cases[] = {
      {"checksums, all already there", V::SourceAndDestination, 0, 0, true,
       "2 files were already on Primary and Backup (their hash lists record the same checksums); "
       "nothing was copied.",
       "Nothing was copied", "Done", "Done"},
      {"checksums, the Backup already had them", V::SourceAndDestination, 2, 0, true,
       "Checksums matched on Primary.\n2 files were already on Backup (their hash lists record "
       "the same checksums).",
       "Verified with checksums", "Verified", "Done"},
      {"checksums, one file already on each", V::SourceAndDestination, 1, 1, false,
       "Checksums matched on Primary and Backup.\n1 file was already on Primary and Backup (their "
       "copies, read when the ingest was planned, have the same checksums).",
       "Verified with checksums", "Verified", "Verified"},
      {"checksums, counts that differ", V::SourceAndDestination, 1, 0, true,
       "Checksums matched on Primary.\n1 file was already on Primary and 2 on Backup (their hash "
       "lists record the same checksums).",
       "Verified with checksums", "Verified", "Done"},
      {"sizes, all already there", V::Transfer, 0, 0, false,
       "2 files were already on Primary and Backup (their copies, read when the ingest was "
       "planned, have the same checksums); nothing was copied.",
       "Nothing was copied", "Done", "Done"},
      {"source read twice, the Primary already had them", V::Source, 0, 2, true,
       "The source read the same twice; every copy matched its size on Backup.\n2 files were "
       "already on Primary (their hash lists record the same checksums).",
       "Source checksummed twice; copies size-checked", "Done", "Done"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    const uint64_t copied[] = {k.copied_on_primary, k.copied_on_backup};
    h.result = [&] {
      auto s = summary();
      s.verification = k.mode;
      for (size_t d = 0; d < 2; ++d) {
        s.dests[d].copied = copied[d];
        s.dests[d].already_there = 2 - copied[d];
      }
      return s;
    };
    auto req = request();
    req.settings.verification = k.mode;
    // The files after the first `copied` ones on a destination were found there.
    for (size_t d = 0; d < 2; ++d) {
      auto& list = d == 0 ? req.plan.primary : req.plan.backup;
      for (size_t i = copied[d]; i < list.size(); ++i) {
        list[i].already_there = true;
        list[i].by_hash_list = k.by_hash_list;
      }
    }
    h.ui->begin(std::move(req), std::nullopt, nullptr);
    h.end();
    const std::string detail = h.w().result_detail().toStdString();
    EXPECT_EQ(detail.substr(detail.find('\n') + 1), k.lines) << detail;
    EXPECT_EQ(h.w().result_title(), "Transfer complete");
    EXPECT_EQ(h.w().ingest_subtitle(), k.subtitle);
    const auto& cards = h.w().drive_cards().rows();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].status, k.primary_card);
    EXPECT_EQ(cards[1].status, k.backup_card);
  }
}

// A warning alone leaves the run complete; the Log tab's count takes the warning tone until the
// next transfer begins.
TEST(ProgressUi, AWarningAloneEndsCompleteWithTheLogCountInTheWarningTone) {
  Harness h;
  h.ui->begin(request(), std::nullopt, nullptr);
  EXPECT_EQ(h.w().log_tone(), 0);
  h.ui->pump(event::Log{entry(Severity::Warning)});
  h.end();
  EXPECT_EQ(h.w().result_title(), "Transfer complete");
  EXPECT_EQ(h.w().problem_count(), 0);
  EXPECT_EQ(h.w().log_tone(), 2);
  h.ui->begin(request(), std::nullopt, nullptr);
  EXPECT_EQ(h.w().log_tone(), 0);
}

// A move whose hash list was not written ends with a problem, and the result names it.
TEST(ProgressUi, AnErrorOfTheRunItselfIsNamedInTheResult) {
  Harness h;
  const std::string kept =
      "2 files stay on Card as well as on Primary: the hash list was not written. Remove the "
      "cause and run the ingest again to list them.";
  h.result = [&] {
    auto s = summary();
    s.moved = true;
    s.log.push_back({"10:00:00", Severity::Error, Place::dest_at(0), "", kept});
    return s;
  };
  h.ui->begin(request(), std::nullopt, nullptr);
  h.ui->pump(event::Log{{"10:00:00", Severity::Error, Place::dest_at(0), "", kept}});
  h.end();
  EXPECT_EQ(h.w().result_title(), "Finished with 1 problem");
  EXPECT_NE(h.w().result_detail().toStdString().find(kept), std::string::npos)
      << h.w().result_detail().toStdString();
}

// A card that stops answering mid-file: nothing moves, so neither the speed nor the time left
// stays beside "… is not responding", also when an event queued before the stall is shown; both
// come back once the card answers and bytes arrive again.
TEST(ProgressUi, AStalledCardShowsNoSpeedAndNoTimeLeft) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  test::touch(disk.path(), "DCIM/A.JPG", std::string(4096, 'a'));
  system::CardWatch::Options quick;
  quick.limit = std::chrono::seconds(1);
  quick.every = std::chrono::milliseconds(100);
  Harness h(quick);
  IngestRequest r = request({file("A", 1'000'000, MediaKind::Jpeg)});
  r.source = disk.path();
  h.ui->begin(std::move(r), std::nullopt, nullptr);
  h.ui->pump(event::FileStarted{"A.JPG", 0});
  // Past the first half second a speed and a time left are known.
  const auto started = std::chrono::steady_clock::now();
  test::pump_until(
      [&] { return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(600); });
  h.ui->pump(event::Progress{{400'000, 0}, 400'000});
  ASSERT_NE(h.w().overall_detail(), "");
  ASSERT_TRUE(h.w().file_percent().contains("/s")) << h.w().file_percent().toStdString();

  disk.stall();
  test::pump_until([&] { return h.ui->source_stalled(); }, 15000);
  ASSERT_TRUE(h.ui->source_stalled());
  EXPECT_EQ(h.w().overall_detail(), "");
  EXPECT_EQ(h.w().file_percent(), "40%");
  h.ui->pump(event::Progress{{400'000, 0}, 400'000});
  EXPECT_EQ(h.w().overall_detail(), "");
  EXPECT_EQ(h.w().file_percent(), "40%");

  disk.answer();
  test::pump_until([&] { return !h.ui->source_stalled(); }, 15000);
  ASSERT_FALSE(h.ui->source_stalled());
  h.ui->pump(event::Progress{{600'000, 0}, 600'000});
  EXPECT_NE(h.w().overall_detail(), "");
  EXPECT_TRUE(h.w().file_percent().contains("/s"));
  h.end();
}

TEST(ProgressUi, ARunThreadThatDiesEndsAsFailedAndTheWindowCloses) {
  Harness h;
  h.result = []() -> IngestSummary { throw std::runtime_error("out of memory"); };
  h.ui->begin(request(), std::nullopt, nullptr);
  h.ui->pump(event::FileStarted{"A.JPG", 0});
  h.end();
  EXPECT_EQ(h.w().result_title(), "Transfer failed");
  EXPECT_EQ(h.w().result_tone(), 3);
  // The run thread's own error is said.
  EXPECT_EQ(h.w().notice_body(), "Transfer failed: out of memory");
  EXPECT_EQ(h.cell(0, 0), "Not copied");
  EXPECT_EQ(h.cell(1, 1), "Not copied");
  EXPECT_TRUE(h.w().can_retry());
  ASSERT_EQ(h.notified.size(), 1u);
  EXPECT_EQ(h.notified[0].first, "Transfer failed");
  EXPECT_EQ(h.notified[0].second, "Transfer failed: out of memory");
  // Not running any more: the close box hides instead of cancelling.
  emit h.w().close_requested();
  EXPECT_FALSE(h.w().cancelling());
  // Try again gets a copy of the request; while it is prepared the button is off and the
  // source is not watched, so a card still there does not turn it on again.
  std::optional<IngestRequest> retried;
  h.ui->retry_hook = [&](IngestRequest r) { retried = std::move(r); };
  ASSERT_TRUE(h.w().source_present());
  emit h.w().retry();
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ(retried->plan.primary.size(), 2u);
  EXPECT_EQ(h.w().overall_hint(), "Preparing…");
  EXPECT_FALSE(h.w().source_present());
  EXPECT_FALSE(h.ui->watching_source());
  // A failed preparation shows its error and watches the source again.
  h.ui->retry_failed("Can't read /card: gone");
  EXPECT_TRUE(h.w().source_present());
  EXPECT_TRUE(h.ui->watching_source());
}

// At every end, a run thread that died included, no stage reads as still running: no spinner, no
// "Reading", "Now copying" or "Writing"; the source, the Ingest heading and the cards say how it
// ended, and the cards count what the Files table shows. C is already on the Backup.
TEST(ProgressUi, NoEndLeavesAStageRunning) {
  struct Card {
    const char* status;
    int tone;
    const char* counts;
  };
  struct Source {
    const char* state;
    int tone;
    const char* detail;
  };
  struct Heading {
    const char* title;
    const char* subtitle;
  };
  struct Case {
    const char* name;
    std::vector<IngestEvent> more;  // after A's copies and B's start
    std::function<IngestSummary()> result;
    const char* state_text;
    Source source;
    Heading ingest;
    Card primary, backup;
    const char* overall_title;
    const char* overall_hint;
  };
  const Outcome ok = Outcome::copied();
  const Case cases[] = {
      {"complete",
       {event::FileDone{{ok, ok}, 1}, event::FileStarted{"C.JPG", 2},
        event::FileDone{{ok, Outcome::already_there()}, 2}},
       [] {
         auto s = summary(3);
         s.dests[1].copied = 2;
         s.dests[1].already_there = 1;
         return s;
       },
       "Complete",
       {"Read", 1, "3 of 3 files read"},
       {"Result", "Verified with checksums"},
       {"Verified", 1, "Copied 3 \u00b7 Skipped 0 \u00b7 Failed 0"},
       {"Verified", 1, "Copied 2 \u00b7 Skipped 1 \u00b7 Failed 0"},
       "3 of 3 files copied or already there",
       ""},
      {"cancelled",
       {event::FileDone{{ok, ok}, 1}},
       [] {
         auto s = summary(2);
         s.cancelled = true;
         s.dests[0].not_copied = 1;
         s.dests[1].already_there = 1;
         return s;
       },
       "Cancelled",
       {"Read", 1, "2 of 3 files read"},
       {"Result", "Verified with checksums"},
       {"Stopped", 2, "Copied 2 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 1"},
       {"Stopped", 2, "Copied 2 \u00b7 Skipped 1 \u00b7 Failed 0"},
       "2 of 3 files copied or already there",
       "Files already on a destination are skipped next time."},
      {"source lost",
       {event::FileDone{
           {Outcome::failed("source disconnected"), Outcome::failed("source disconnected")}, 1}},
       [] {
         auto s = summary(1);
         s.source_lost = true;
         for (auto& d : s.dests) d.failed = {{"/card/DCIM/B.JPG", "source disconnected"}};
         s.dests[0].not_copied = 1;
         s.dests[1].already_there = 1;
         return s;
       },
       "Stopped",
       {"Disconnected", 3, "Not reachable. Reconnect it and run the ingest again."},
       {"Transfer", "Stopped: the source is gone"},
       {"Stopped", 2, "Copied 1 \u00b7 Skipped 0 \u00b7 Failed 1 \u00b7 Not copied 1"},
       {"Stopped", 2, "Copied 1 \u00b7 Skipped 1 \u00b7 Failed 1"},
       "Stopped at 2 of 3 files \u00b7 100 B of 150 B",
       "Reconnect Card and press Try again; files already on a destination will be skipped."},
      // Without a summary the table is the record: B was never done, C never started; C's copy
      // the plan found on the Backup is there all the same.
      {"run thread died",
       {},
       []() -> IngestSummary { throw std::runtime_error("out of memory"); },
       "Failed",
       {"Stopped", 2, "1 of 3 files read"},
       {"Transfer", "Stopped: the transfer failed"},
       {"Stopped", 2, "Copied 1 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 2"},
       {"Stopped", 2, "Copied 1 \u00b7 Skipped 1 \u00b7 Failed 0 \u00b7 Not copied 1"},
       "Stopped at 1 of 3 files \u00b7 100 B of 150 B",
       "Files already on a destination are skipped next time."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    h.result = k.result;
    IngestRequest r = request({file("A", 100, MediaKind::Jpeg), file("B", 0, MediaKind::Jpeg),
                               file("C", 50, MediaKind::Jpeg)});
    r.plan.backup[2].already_there = true;
    h.ui->begin(std::move(r), std::nullopt, nullptr);
    h.ui->pump(event::FileStarted{"A.JPG", 0});
    h.ui->pump(event::Progress{{200, 200}, 100});
    h.ui->pump(event::FileDone{{ok, ok}, 0});
    h.ui->pump(event::FileStarted{"B.JPG", 1});
    for (const auto& e : k.more) h.ui->pump(e);
    h.end();
    IngestProgress& w = h.w();
    EXPECT_EQ(w.state_text(), k.state_text);
    EXPECT_NE(w.state_tone(), 0);
    EXPECT_EQ(w.source_state(), k.source.state);
    EXPECT_EQ(w.source_tone(), k.source.tone);
    EXPECT_EQ(w.source_detail(), k.source.detail);
    EXPECT_TRUE(w.kind_counts().isEmpty());
    EXPECT_EQ(w.ingest_title(), k.ingest.title);
    EXPECT_EQ(w.ingest_subtitle(), k.ingest.subtitle);
    EXPECT_EQ(w.ingest_phase(), 1);
    ASSERT_EQ(w.drive_cards().rows().size(), 2);
    const Card* want[] = {&k.primary, &k.backup};
    for (int d = 0; d < 2; ++d) {
      SCOPED_TRACE(d);
      const bridge::DestCard& c = w.drive_cards().at(d);
      EXPECT_EQ(c.status, want[d]->status);
      EXPECT_EQ(c.tone, want[d]->tone);
      EXPECT_EQ(c.counts, want[d]->counts);
    }
    EXPECT_EQ(w.overall_title(), k.overall_title);
    EXPECT_EQ(w.overall_hint(), k.overall_hint);
    EXPECT_EQ(w.current_row(), -1);
    for (const auto& row : w.file_rows().rows()) {
      for (const auto& c : row.cells->rows()) EXPECT_GE(c.state, 2) << c.text.toStdString();
    }
  }
}

TEST(ProgressUi, ALostSourceNamesOnlyTheDestinationsStillLive) {
  Harness h;
  h.result = [] {
    auto s = summary(1);
    s.source_lost = true;
    s.dests[0].state = DestState::Disconnected;
    return s;
  };
  h.ui->begin(request(), std::nullopt, nullptr);
  h.ui->pump(event::DestLost{0, DestState::Disconnected});
  h.end();
  EXPECT_EQ(h.w().result_title(), "Transfer stopped");
  EXPECT_TRUE(h.w().result_detail().contains("complete on Backup."))
      << h.w().result_detail().toStdString();
  EXPECT_FALSE(h.w().source_present());
  // A Try again whose preparation failed watches the source again at once.
  h.present = true;
  h.ui->retry_failed("Can't read /card: gone");
  EXPECT_TRUE(h.w().source_present());
  EXPECT_EQ(h.w().overall_hint(), "Can't read /card: gone");
  ASSERT_TRUE(h.ui->watching_source());
  // The next Try again stops that watch while it prepares.
  h.ui->retry_hook = [](IngestRequest) {};
  emit h.w().retry();
  EXPECT_FALSE(h.ui->watching_source());
  EXPECT_FALSE(h.w().source_present());
}

TEST(ProgressUi, TheSourceWatchWantsTheVolumeMountedNotJustItsFolder) {
  test::ScratchMount mounted("tmpfs", "size=1m");
  KORVEL_REQUIRE_MOUNT(mounted);
  test::TempDir left_behind;  // the empty mount-point folder an unmount leaves
  struct Case {
    fs::path volume;
    bool present;
  };
  const Case cases[] = {{mounted.path(), true}, {left_behind.path(), false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.volume.string());
    ProgressUi::Services s;
    s.run = [](const IngestRequest&, const auto&, auto, const std::atomic<bool>&,
               const run::Sink&) {
      auto sum = summary(1);
      sum.source_lost = true;
      return sum;
    };
    auto ui = ProgressUi::create(std::make_unique<IngestProgress>(), std::move(s));
    IngestRequest r = request();
    r.source = k.volume;
    r.source_volume = k.volume;
    ui->begin(std::move(r), std::nullopt, nullptr);
    test::pump_until([&] { return !ui->running(); });
    ASSERT_FALSE(ui->window().source_present());
    ui->retry_failed("Can't read the card.");
    EXPECT_EQ(ui->window().source_present(), k.present);
  }
}

// A complete transfer ejects its source volume, or the eject button does; the real eject refuses
// a folder that is no mounted volume, and the window says why and offers the button again under
// the name the end gave it: the source's ("Card"), not its volume folder's.
TEST(ProgressUi, AFailedEjectTellsWhyAndOffersTheButtonAgain) {
  test::TempDir card;
  const std::string folder = card.path().filename().string();
  ASSERT_NE(folder, "Card");
  for (const bool after_ingest : {true, false}) {
    SCOPED_TRACE(after_ingest ? "ejected after the ingest" : "ejected by its button");
    Harness h;
    IngestRequest r = request();
    r.source_volume = card.path();
    r.settings.unmount_after = after_ingest;
    h.ui->begin(std::move(r), std::nullopt, nullptr);
    h.end();
    if (!after_ingest) {
      EXPECT_EQ(h.w().eject_label(), "Eject Card");
      emit h.w().eject();
      EXPECT_EQ(h.w().eject_label(), "");
    }
    test::pump_until([&] { return h.w().overall_hint().startsWith("Couldn't eject"); });
    EXPECT_EQ(h.w().overall_hint().toStdString(),
              fmt::format("Couldn't eject {}: {} is not an ejectable volume", folder,
                          card.path().string()));
    EXPECT_EQ(h.w().eject_label(), "Eject Card");
  }
}

TEST(ProgressUi, TheCloseBoxCancelsARunningTransfer) {
  Harness h;
  h.ui->begin(request(), std::nullopt, nullptr);
  emit h.w().close_requested();
  EXPECT_TRUE(h.w().cancelling());
  h.end();
}

// Quitting while the real engine copies six files to two folders, the first one's copies waiting
// to be read back: the quit cancels, the file in progress is finished and verified, no other file
// is started, nothing lies under its final name that does not match its source, the window ends
// as cancelled, and the run thread has ended before shut_down returns.
TEST(ProgressUi, QuittingDuringATransferStopsItAndWaitsForTheRunThread) {
  (void)test::quick_engine();
  test::TempDir dir;
  const fs::path card = dir / "CARD";
  IngestRequest r;
  r.source = card;
  r.source_name = "Card";
  r.dest_names = {"Primary", "Backup"};
  r.settings.verification = settings::Verification::SourceAndDestination;
  r.plan.roots = {dir / "Primary", dir / "Backup"};
  for (const fs::path& root : r.plan.roots) fs::create_directories(root);
  for (int i = 0; i < 6; ++i) {
    camera::SourceFile f;
    f.stem = fmt::format("C{:04}", i);
    f.ext = "CR3";
    const std::string bytes(1000 + i, static_cast<char>('a' + i));
    f.path = test::touch(card, "DCIM/" + f.stem + ".CR3", bytes);
    f.size = bytes.size();
    f.kind = MediaKind::Raw;
    for (const fs::path& root : r.plan.roots) {
      auto& list = root == r.plan.roots[0] ? r.plan.primary : r.plan.backup;
      list.push_back({f, root / (f.stem + ".CR3"), root / (f.stem + ".xmp"), false});
    }
  }
  std::atomic<bool> thread_ended{false}, reading_back{false};
  ProgressUi::Services services;
  services.run = [&thread_ended, &reading_back](const IngestRequest& req, const auto&, auto,
                                                const std::atomic<bool>& cancel,
                                                const run::Sink& sink) {
    // Set only as the run thread exits; the pause makes a thread left running show.
    struct AtExit {
      std::atomic<bool>* flag;
      ~AtExit() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag->store(true);
      }
    };
    thread_local AtExit at_exit{&thread_ended};
    RunOptions options;
    options.source = req.source;
    options.source_name = req.source_name;
    options.dest_names = req.dest_names;
    options.verification = req.settings.verification;
    run::Options extra;
    extra.batch.files = 1;  // each file is committed on its own
    // The copies wait to be read back until the quit has asked the run to stop.
    extra.hooks.before_read_back = [&cancel, &reading_back](const fs::path&) {
      reading_back.store(true);
      while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return run::run(req.plan, options, std::nullopt, nullptr, cancel, sink, extra);
  };
  auto ui = ProgressUi::create(std::make_unique<IngestProgress>(), std::move(services));
  bool finished_hook = false;
  ui->finished_hook = [&](const IngestRequest&, const IngestSummary& s) {
    finished_hook = true;
    EXPECT_TRUE(s.cancelled);
  };
  std::vector<std::vector<fs::path>> opened;
  ui->open_folders_hook = [&](std::vector<fs::path> f, bool) { opened.push_back(std::move(f)); };
  ui->begin(std::move(r), std::nullopt, nullptr);
  ASSERT_TRUE(ui->running());
  test::pump_until([&] { return reading_back.load(); });
  ASSERT_TRUE(reading_back.load());
  ui->shut_down();
  EXPECT_FALSE(ui->running());
  EXPECT_TRUE(thread_ended.load());
  EXPECT_TRUE(finished_hook);
  EXPECT_TRUE(opened.empty());
  IngestProgress& w = ui->window();
  EXPECT_EQ(w.result_title(), "Transfer cancelled");
  EXPECT_FALSE(w.cancelling());
  const auto& rows = w.file_rows().rows();
  ASSERT_EQ(rows.size(), 6);
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(rows[0].cells->at(d).text, "Verified") << d;
    for (int i = 1; i < 6; ++i) EXPECT_EQ(rows[i].cells->at(d).text, "Not copied") << i;
  }
  for (const fs::path& root : {dir / "Primary", dir / "Backup"}) {
    std::vector<std::string> copies;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file() || e.path().extension() == ".xmp") continue;
      // Anything else is a finished copy under its final name, equal to its source.
      ASSERT_EQ(e.path().extension(), ".CR3") << e.path();
      const fs::path original = card / "DCIM" / e.path().filename();
      EXPECT_EQ(test::read_file(e.path()), test::read_file(original)) << e.path();
      copies.push_back(e.path().filename().string());
    }
    EXPECT_EQ(copies, std::vector<std::string>{"C0000.CR3"}) << root;
  }
  // The program is ending: no transfer starts any more.
  ui->begin(request(), std::nullopt, nullptr);
  EXPECT_FALSE(ui->running());
  EXPECT_EQ(w.result_title(), "Transfer cancelled");
}

// The Ingest window's controller handing its plans to the transfer window's controller, as
// start-up wires them (no volumes listed, no drive check).
struct Wired {
  std::shared_ptr<IngestUi> ingest;
  std::shared_ptr<ProgressUi> progress;
};
Wired wired(const fs::path& dir, settings::Settings& settings) {
  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<system::volumes::Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  s.quick_check = [](const fs::path&) { return system::health::Quick{}; };
  Wired w;
  w.ingest = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, settings,
                              dir / "config/settings.json", metadata::ExifToolSlot(), nullptr,
                              std::move(s));
  w.progress = ProgressUi::create(std::make_unique<IngestProgress>());
  w.ingest->set_transfer_running([p = w.progress.get()] { return p->running(); });
  w.ingest->set_begin_transfer([p = w.progress.get()](IngestRequest r, auto tpl, auto et) {
    p->begin(std::move(r), std::move(tpl), std::move(et));
  });
  return w;
}

// Presses the Ingest window's Start and runs the event loop until the transfer window has finished
// and its run has ended; a failure gives the Ingest window's message.
::testing::AssertionResult start_to_end(IngestUi& ingest, ProgressUi& progress) {
  emit ingest.window().start_ingest();
  test::pump_until([&] { return progress.window().finished() && !progress.running(); });
  if (progress.window().finished()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ingest.window().message().toStdString();
}

TEST(IngestEndToEnd, FromStartToTwoRealFoldersWithValidHashLists) {
  (void)test::quick_engine();
  test::TempDir dir;
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(6000, 'b'));
  test::touch(card, "DCIM/100CANON/IMG_0003.JPG", "");
  settings::Settings settings = settings::Settings::defaults();
  auto [ingest, progress] = wired(dir.path(), settings);
  ingest->set_source(Source{card, std::nullopt, std::nullopt});
  fs::create_directories(dir / "Primary");
  fs::create_directories(dir / "Backup");
  ingest->set_dest(dir / "Primary");
  ingest->set_backup(dir / "Backup");
  ASSERT_TRUE(start_to_end(*ingest, *progress));
  EXPECT_EQ(progress->window().result_title(), "Transfer complete")
      << progress->window().notice_body().toStdString();
  const auto& rows = progress->window().file_rows().rows();
  ASSERT_EQ(rows.size(), 3);
  for (const auto& row : rows) {
    for (int d = 0; d < 2; ++d) EXPECT_EQ(row.cells->at(d).text, "Verified") << d;
  }
  for (const fs::path& root : {dir / "Primary", dir / "Backup"}) {
    size_t copies = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file() && e.path().extension() == ".JPG") {
        ++copies;
        const fs::path original = card / "DCIM/100CANON" / e.path().filename();
        EXPECT_EQ(fs::file_size(e.path()), fs::file_size(original)) << e.path();
      }
    }
    EXPECT_EQ(copies, 3u) << root;
    KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
  }
}

// A Backup whose hash list cannot be written (a plain file holds the name of its folder): the
// result says how many verified copies on it are in no hash list and why, and its card says so
// in the problem tone, not only the Log; the Primary reads verified.
TEST(IngestEndToEnd, CopiesInNoHashListAreNamedInTheResultAndOnTheCard) {
  (void)test::quick_engine();
  test::TempDir dir;
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(6000, 'b'));
  settings::Settings settings = settings::Settings::defaults();
  auto [ingest, progress] = wired(dir.path(), settings);
  fs::create_directories(dir / "Primary");
  test::touch(dir / "Backup", "ascmhl", "not a folder");
  ingest->set_source(Source{card, std::nullopt, std::nullopt});
  ingest->set_dest(dir / "Primary");
  ingest->set_backup(dir / "Backup");
  ASSERT_TRUE(start_to_end(*ingest, *progress));
  IngestProgress& w = progress->window();
  EXPECT_NE(w.result_title(), "Transfer complete");
  const std::string detail = w.result_detail().toStdString();
  EXPECT_NE(detail.find("2 verified copies on Backup are in no hash list: ASC MHL not written ("),
            std::string::npos)
      << detail;
  ASSERT_EQ(w.drive_cards().rows().size(), 2);
  EXPECT_EQ(w.drive_cards().rows().at(0).status, "Verified");
  EXPECT_EQ(w.drive_cards().rows().at(1).status, "In no hash list");
  EXPECT_EQ(w.drive_cards().rows().at(1).tone, 3);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(dir / "Primary"));
}

// Names with a line feed and a tab (as cameras and file managers can make them) are in the hash
// lists of both destinations, read back exactly by xmllint and by Korvel's own reader; a name XML
// cannot hold at all is copied, named in the result as in no hash list, and no destination with
// it reads as done.
TEST(IngestEndToEnd, NamesWithTabsAndLineFeedsAreListedAndOneXmlCannotHoldIsNamed) {
  (void)test::quick_engine();
  test::TempDir dir;
  const fs::path card = dir / "CARD";
  const std::vector<std::string> listed = {"IMG_0001\nfake.JPG", "IMG_0002.JPG", "IMG_0003.JPG",
                                           "IMG_0004\ttab.JPG"};
  for (size_t i = 0; i < listed.size(); ++i)
    test::touch(card, "DCIM/100CANON/" + listed[i], std::string(1000 * (i + 1), 'a'));
  const std::string bell =
      "IMG_0005\x01"
      "bell.JPG";
  test::touch(card, "DCIM/100CANON/" + bell, std::string(500, 'b'));
  settings::Settings settings = settings::Settings::defaults();
  settings.ingest.verification = settings::Verification::SourceAndDestination;
  auto [ingest, progress] = wired(dir.path(), settings);
  ingest->set_source(Source{card, std::nullopt, std::nullopt});
  fs::create_directories(dir / "Primary");
  fs::create_directories(dir / "Backup");
  ingest->set_dest(dir / "Primary");
  ingest->set_backup(dir / "Backup");
  ASSERT_TRUE(start_to_end(*ingest, *progress));
  IngestProgress& w = progress->window();
  EXPECT_EQ(w.notice_body(),
            "Every file is on Primary and Backup; 1 file is in no hash list (see "
            "the Log).");
  EXPECT_NE(w.result_title(), "Transfer complete");
  const std::string detail = w.result_detail().toStdString();
  EXPECT_NE(detail.find("IMG_0005\\u{1}bell.JPG\" is not in the ASC MHL hash list: its name "
                        "cannot be written in XML"),
            std::string::npos)
      << detail;
  EXPECT_EQ(detail.find("Checksums matched on"), std::string::npos) << detail;
  ASSERT_EQ(w.drive_cards().rows().size(), 2);
  for (int d = 0; d < 2; ++d)
    EXPECT_EQ(w.drive_cards().rows().at(d).status, "Done with problems") << d;
  for (const fs::path& root : {dir / "Primary", dir / "Backup"}) {
    SCOPED_TRACE(root.filename().string());
    // Every copy, equal to its source, by its path below the root.
    std::vector<std::string> copies;
    std::string unlisted;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string rel = e.path().lexically_relative(root).generic_string();
      if (!e.is_regular_file() || rel.starts_with("ascmhl") || e.path().extension() != ".JPG")
        continue;
      EXPECT_EQ(test::read_file(e.path()),
                test::read_file(card / "DCIM/100CANON" / e.path().filename()));
      if (e.path().filename() == bell) {
        unlisted = rel;
      } else {
        copies.push_back(rel);
      }
    }
    std::ranges::sort(copies);
    ASSERT_EQ(copies.size(), listed.size());
    ASSERT_FALSE(unlisted.empty());
    std::vector<fs::path> lists;
    for (const auto& e : fs::directory_iterator(root / "ascmhl"))
      if (e.path().extension() == ".mhl") lists.push_back(e.path());
    ASSERT_EQ(lists.size(), 1u);
    std::vector<std::string> by_xmllint = test::asc_mhl_paths(lists[0]);
    std::ranges::sort(by_xmllint);
    EXPECT_EQ(by_xmllint, copies);
    std::vector<std::string> by_korvel;
    for (const auto& [path, recorded] : ingest::plan::read_history(root)) by_korvel.push_back(path);
    std::ranges::sort(by_korvel);
    EXPECT_EQ(by_korvel, copies);
    EXPECT_EQ(test::mhl_mismatches(root, {"."}), unlisted + " is in no hash list\n");
    KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
  }
}

// One card ingested three times through the Ingest window's Start to two folders both named
// Ingest (their names tell them apart): the first run copies and reads every copy back; the
// second finds every file there by the hash lists and says so, with no checksum match claimed and
// no "Verified"; after 4 bytes of a copy change on each destination (size and time kept) the
// third still finds them by the lists, and claims no check of them either.
TEST(IngestEndToEnd, AgainWithEveryFileThereClaimsNoCheckItDidNotMake) {
  (void)test::quick_engine();
  test::TempDir dir;
  const fs::path card = dir / "CARD";
  for (int i = 1; i <= 3; ++i) {
    test::touch(card, fmt::format("DCIM/100CANON/IMG_000{}.JPG", i), std::string(4000 * i, 'a'));
  }
  const fs::path primary = dir / "P" / "Ingest", backup = dir / "B" / "Ingest";
  settings::Settings settings = settings::Settings::defaults();
  settings.ingest.verification = settings::Verification::SourceAndDestination;
  auto [ingest, progress] = wired(dir.path(), settings);
  ingest->set_source(Source{card, std::nullopt, std::nullopt});
  fs::create_directories(primary);
  fs::create_directories(backup);
  ingest->set_dest(primary);
  ingest->set_backup(backup);
  IngestProgress& w = progress->window();
  const auto run_once = [&] {
    w.set_finished(false);
    ASSERT_TRUE(start_to_end(*ingest, *progress));
    EXPECT_EQ(w.result_title(), "Transfer complete") << w.notice_body().toStdString();
  };
  const auto lines = [&] {
    const std::string d = w.result_detail().toStdString();
    return d.substr(d.find('\n') + 1);
  };
  const auto cards = [&] {
    std::vector<std::string> out;
    for (const auto& c : w.drive_cards().rows()) out.push_back(c.status.toStdString());
    return out;
  };
  const auto cells = [&] {
    std::set<std::string> out;
    for (const auto& row : w.file_rows().rows()) {
      for (int d = 0; d < 2; ++d) out.insert(row.cells->at(d).text.toStdString());
    }
    return out;
  };

  test::pump_until([&] { return !ingest->window().preview_summary().isEmpty(); });
  EXPECT_TRUE(ingest->window().preview_summary().endsWith("\u2192 P/Ingest + B/Ingest"))
      << ingest->window().preview_summary().toStdString();
  ASSERT_NO_FATAL_FAILURE(run_once());
  EXPECT_EQ(lines(), "Checksums matched on P/Ingest and B/Ingest.");
  EXPECT_EQ(cards(), (std::vector<std::string>{"Verified", "Verified"}));
  EXPECT_EQ(cells(), std::set<std::string>{"Verified"});
  EXPECT_EQ(w.route(), "CARD \u2192 P/Ingest + B/Ingest");

  const std::string again =
      "3 files were already on P/Ingest and B/Ingest (their hash lists record the same "
      "checksums); nothing was copied.";
  ASSERT_NO_FATAL_FAILURE(run_once());
  EXPECT_EQ(lines(), again);
  EXPECT_EQ(cards(), (std::vector<std::string>{"Done", "Done"}));
  EXPECT_EQ(cells(), std::set<std::string>{"Skipped \u00b7 already there"});
  EXPECT_EQ(w.ingest_subtitle(), "Nothing was copied");

  // 4 bytes of one copy changed on each destination, its size and time kept.
  for (const fs::path& root : {primary, backup}) {
    fs::path copy;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().filename() == "IMG_0002.JPG") copy = e.path();
    }
    ASSERT_FALSE(copy.empty()) << root;
    const auto time = fs::last_write_time(copy);
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.write("XXXX", 4);
    f.close();
    fs::last_write_time(copy, time);
    ASSERT_EQ(fs::file_size(copy), 8000u);
  }
  ASSERT_NO_FATAL_FAILURE(run_once());
  EXPECT_EQ(lines(), again);
  EXPECT_EQ(cards(), (std::vector<std::string>{"Done", "Done"}));
  EXPECT_EQ(cells(), std::set<std::string>{"Skipped \u00b7 already there"});
}

// A card that reads two files short (the FUSE power-cut disk gives fewer bytes than their sizes),
// ingested from the Ingest window's Start: the card's fault, said on the source alone, and both
// named in the hint as existing only on the card.
TEST(IngestEndToEnd, FilesThatReadShortAreTheCardsAndNamedAsOnlyOnIt) {
  (void)test::quick_engine();
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  test::TempDir dir;
  const fs::path card = disk.path() / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(3'000'000, 'a'));
  test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(6'000'000, 'b'));
  test::touch(card, "DCIM/100CANON/IMG_0003.JPG", std::string(4000, 'c'));
  settings::Settings settings = settings::Settings::defaults();
  auto [ingest, progress] = wired(dir.path(), settings);
  fs::create_directories(dir / "Primary");
  fs::create_directories(dir / "Backup");
  ingest->set_source(Source{card, std::nullopt, std::nullopt});
  ingest->set_dest(dir / "Primary");
  ingest->set_backup(dir / "Backup");
  test::pump_until([&] { return !ingest->window().preview_summary().isEmpty(); });
  disk.end_reads("CARD/DCIM/100CANON/IMG_0001.JPG", 1'500'000);
  disk.end_reads("CARD/DCIM/100CANON/IMG_0002.JPG", 5'000'000);
  ASSERT_TRUE(start_to_end(*ingest, *progress));
  IngestProgress& w = progress->window();

  EXPECT_EQ(w.source_state(), "Read, 2 unreadable files");
  EXPECT_EQ(w.overall_hint(),
            "IMG_0001.JPG and IMG_0002.JPG exist only on CARD. Keep the card until you have "
            "checked them.");
  EXPECT_EQ(w.notice_body(),
            "2 files could not be read and were not copied. Everything else was copied.");
  const auto& log = w.log_rows().rows();
  ASSERT_EQ(log.size(), 2);
  for (const auto& row : log) {
    EXPECT_EQ(row.place, "Source") << row.message.toStdString();
    EXPECT_TRUE(row.message.contains("the card's file ends after")) << row.message.toStdString();
  }
  for (const fs::path& root : {dir / "Primary", dir / "Backup"}) {
    std::vector<std::string> copies;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file() && e.path().extension() == ".JPG") {
        copies.push_back(e.path().filename().string());
      }
    }
    EXPECT_EQ(copies, std::vector<std::string>{"IMG_0003.JPG"}) << root;
  }
}

}  // namespace

namespace {

// Moves on one volume from the Ingest window's Start, its controller wired to the transfer
// window's as start-up wires them (SourceAndDestination), the configuration below `dir`.
struct SameVolumeMoves {
  explicit SameVolumeMoves(const test::TempDir& dir) {
    settings.transfers.move_same_volume = true;
    settings.ingest.verification = settings::Verification::SourceAndDestination;
    Wired w = wired(dir.path(), settings);
    ingest = std::move(w.ingest);
    progress = std::move(w.progress);
    progress->finished_hook = [this](const IngestRequest&, const IngestSummary&) { ++runs; };
  }
  // Moves `card` into `primary`; returns once the transfer ended.
  void move(const fs::path& card, const fs::path& primary) {
    const size_t before = runs;
    ingest->set_source(Source{card, std::nullopt, std::nullopt});
    ingest->set_dest(primary);
    emit ingest->window().start_ingest();
    test::pump_until([&] { return runs > before && !progress->running(); });
  }

  settings::Settings settings = settings::Settings::defaults();  // the Ingest window keeps it
  std::shared_ptr<IngestUi> ingest;
  std::shared_ptr<ProgressUi> progress;
  size_t runs = 0;
};

}  // namespace

// A move on one volume with hard links, from the Ingest window's Start, whose hash list cannot be
// written (a plain file named ascmhl at the Primary's root): every file stays on the card, and the
// window says copied and kept, never moved. With the obstacle gone, the next move of the card
// finds the very same files there, lists them and empties the card: now they read moved.
TEST(IngestEndToEnd, ABlockedMoveReadsCopiedAndKeptAndTheNextMoveEmptiesTheCard) {
  (void)test::quick_engine();
  test::TempDir dir;
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(6000, 'b'));
  dir.write("Primary/ascmhl", "in the way");
  SameVolumeMoves moves(dir);
  auto& ingest = moves.ingest;
  auto& progress = moves.progress;
  auto move_once = [&] { moves.move(card, dir / "Primary"); };
  auto rows = [&] {
    std::vector<std::string> out;
    for (const auto& row : progress->window().file_rows().rows()) {
      out.push_back(row.cells->at(0).text.toStdString());
    }
    return out;
  };
  IngestProgress& w = progress->window();
  move_once();
  ASSERT_TRUE(w.finished()) << ingest->window().message().toStdString();
  EXPECT_EQ(rows(), (std::vector<std::string>(2, "Copied \u00b7 kept on card")));
  ASSERT_EQ(w.drive_cards().rows().size(), 1);
  EXPECT_EQ(w.drive_cards().at(0).status, "Done with problems");
  const std::string detail = w.result_detail().toStdString();
  EXPECT_EQ(detail.find("Moved"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Copied to Primary; every file stays on CARD as well."), std::string::npos)
      << detail;
  EXPECT_EQ(w.notice_body(), "Every file is on Primary; 2 files are still on CARD.");
  EXPECT_EQ(w.ingest_subtitle(), "Copied on the same volume");
  EXPECT_TRUE(fs::exists(card / "DCIM/100CANON/IMG_0001.JPG"));

  fs::remove(dir / "Primary/ascmhl");
  move_once();
  EXPECT_EQ(w.result_title(), "Transfer complete") << w.result_detail().toStdString();
  EXPECT_EQ(rows(), (std::vector<std::string>(2, "Moved")));
  EXPECT_NE(w.result_detail().toStdString().find("Moved into place on Primary."), std::string::npos)
      << w.result_detail().toStdString();
  EXPECT_EQ(w.drive_cards().at(0).status, "Done");
  EXPECT_FALSE(fs::exists(card / "DCIM/100CANON/IMG_0001.JPG"));
  EXPECT_FALSE(fs::exists(card / "DCIM/100CANON/IMG_0002.JPG"));
  const auto history = plan::read_history(dir / "Primary");
  EXPECT_EQ(history.size(), 2u);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(dir / "Primary"));
}

// "Move files on the same volume" with the Primary on another volume (a tmpfs of its own): the
// preparation finds the two apart, and the file is copied, never moved: the card keeps it.
TEST(IngestEndToEnd, AMoveToAPrimaryOnAnotherVolumeCopiesAndTheCardKeepsItsFiles) {
  (void)test::quick_engine();
  test::TempDir dir;
  test::ScratchMount other("tmpfs", "size=128m");  // room for the free margin a copy keeps
  KORVEL_REQUIRE_MOUNT(other);
  const fs::path card = dir / "CARD";
  const fs::path photo = test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  SameVolumeMoves moves(dir);
  moves.move(card, other.path());
  IngestProgress& w = moves.progress->window();
  ASSERT_TRUE(w.finished()) << moves.ingest->window().message().toStdString();
  EXPECT_EQ(w.result_title().toStdString(), "Transfer complete") << w.result_detail().toStdString();
  EXPECT_EQ(w.ingest_subtitle().toStdString(), "Verified with checksums");
  EXPECT_TRUE(fs::exists(photo));
  EXPECT_EQ(w.file_rows().rows().size(), 1);
}

// A card moved to M, M's copy of IMG_0001.JPG culled, then a second card whose IMG_0001.JPG holds
// other bytes moved to M, from the Ingest window's Start: the hash list records the culled file
// under that name, so the new file takes the next free name; every list's first record of a path
// stays true of what the path holds, and the card is empty. A third move of a card with a file of
// the first card's very content gets the culled name back: the list records those very bytes.
TEST(IngestEndToEnd, ANameTheHashListRecordsForAnotherFileIsNotReused) {
  (void)test::quick_engine();
  test::TempDir dir;
  SameVolumeMoves moves(dir);
  IngestProgress& w = moves.progress->window();
  const fs::path m = dir / "M";
  fs::create_directories(m);
  auto move_card = [&](const std::string& name, std::string bytes) {
    const fs::path card = dir / name;
    test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::move(bytes));
    const size_t before = moves.runs;
    moves.move(card, m);
    ASSERT_GT(moves.runs, before) << moves.ingest->window().message().toStdString();
    EXPECT_EQ(w.result_title(), "Transfer complete") << w.result_detail().toStdString();
    EXPECT_EQ(w.file_rows().rows().at(0).cells->at(0).text, "Moved");
    EXPECT_FALSE(fs::exists(card / "DCIM/100CANON/IMG_0001.JPG"));
  };
  auto on_m = [&] {
    std::map<std::string, uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(m)) {
      if (e.is_regular_file() && e.path().extension() == ".JPG") {
        out[e.path().filename().string()] = e.file_size();
      }
    }
    return out;
  };
  const std::string first(20000, 'a');
  ASSERT_NO_FATAL_FAILURE(move_card("CARD1", first));
  ASSERT_EQ(on_m(), (std::map<std::string, uintmax_t>{{"IMG_0001.JPG", 20000}}));
  for (const auto& e : fs::recursive_directory_iterator(m)) {
    if (e.path().filename() == "IMG_0001.JPG") fs::remove(e.path());  // culled
  }
  ASSERT_NO_FATAL_FAILURE(move_card("CARD2", std::string(30001, 'b')));
  EXPECT_EQ(on_m(), (std::map<std::string, uintmax_t>{{"IMG_0001_1.JPG", 30001}}));
  EXPECT_EQ(test::mhl_mismatches(m), "");
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(m));

  ASSERT_NO_FATAL_FAILURE(move_card("CARD3", first));
  EXPECT_EQ(on_m(),
            (std::map<std::string, uintmax_t>{{"IMG_0001.JPG", 20000}, {"IMG_0001_1.JPG", 30001}}));
  EXPECT_EQ(test::mhl_mismatches(m), "");
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(m));
}
