// The windows and controllers as start-up wires them (startup::Wiring, the same function the
// program calls), offscreen, with the platform's edges replaced only where the machine's own would
// reach beyond the test: the volume list and ExifTool ("never available", or the real one where a
// test reads metadata). Each window is driven through its interface as its view drives it: the
// Ingest window by drops of folder URLs and Start, the transfer window through a real copy,
// Preferences by Apply, the template editor and "Export…" through the real save panel, the cloud
// panel's "Cloud settings…", and About's support line; the loupe's Metadata tab and the Shift times
// sheet by clicks and keys into their real fields. A worker thread refused during start-up ends it
// with that worker's message.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <expected>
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

#include "app_harness.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/theme.hpp"
#include "desktop/ingest/template_dialog.hpp"
#include "desktop/prefs/about_ui.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/winpos.hpp"
#include "desktop/wiring/wiring.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/sheet/thumb_loader.hpp"
#include "engine/util/display_text.hpp"
#include "support/child_process.hpp"
#include "support/disk_fill.hpp"
#include "support/event_loop.hpp"
#include "support/log_capture.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/power_cut_fs.hpp"
#include "support/quick_engine.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_refusal.hpp"
#include "support/volume_mounts.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

// A screen larger than the windows, so that a dialog centred over the main window is not pushed
// to the screen's edge (set before the first window is made).
static const bool large_screen = [] {
  qputenv("KORVEL_TEST_SCREEN", "1920x1200");
  return true;
}();

using namespace korvel;
namespace fs = std::filesystem;
using system::volumes::Volume;

namespace {

QString qs(const fs::path& p) {
  return QString::fromStdString(p.string());
}
QList<QUrl> url(const fs::path& p) {
  return {QUrl::fromLocalFile(qs(p))};
}

template <typename F>
bool wait_for(F done, qint64 limit_ms = 60000) {
  test::pump_until(done, limit_ms);
  return done();
}

// One session's wiring in a private settings folder; the volume list is `volumes` (guarded: the
// listings run on workers).
struct Session {
  test::TempDir dir;
  settings::Settings settings = settings::Settings::defaults();
  std::mutex mutex;
  std::vector<Volume> volumes;
  std::unique_ptr<startup::Wiring> w;

  Session() {
    QQmlEngine& engine = test::quick_engine();
    dialogs::set_engine(&engine);
    settings.cache.location = dir / "cache";  // never the user's own thumbnail cache
  }
  // Builds the wiring as start-up does; `adjust` changes the edges first.
  std::expected<std::unique_ptr<startup::Wiring>, std::string> try_build(
      const std::function<void(startup::Edges&)>& adjust = {}) {
    startup::Edges edges;
    metadata::ExifToolSlot never;
    never.mark_failed();
    edges.exiftool = never;
    edges.list_volumes = [this] {
      std::lock_guard lock(mutex);
      return volumes;
    };
    if (adjust) adjust(edges);
    return startup::Wiring::build(test::quick_engine(), settings, dir / "cfg/settings.json",
                                  std::move(edges));
  }
  void build(const std::function<void(startup::Edges&)>& adjust = {}) {
    auto made = try_build(adjust);
    ASSERT_TRUE(made) << made.error();
    w = std::move(*made);
  }
  // Builds the wiring with the real ExifTool in its slot.
  void build_with_exiftool(const app::AppLimits& limits = {}) {
    metadata::ExifToolSlot exiftool;
    metadata::start_exiftool(exiftool, [](std::string) {});
    ASSERT_TRUE(exiftool.get()) << "ExifTool did not start";
    build([&](startup::Edges& e) {
      e.exiftool = exiftool;
      e.app_limits = limits;
    });
  }
  ~Session() {
    if (!w) return;
    w->end_run();
    for (QWindow* win : QGuiApplication::topLevelWindows()) win->hide();
  }
  // Opens the Ingest window with `source` dropped on Sources and a new folder Primary (in the
  // session's folder, or in `under`) on the Primary destination; returns that folder.
  fs::path ingest_to_primary(const fs::path& source, const std::optional<fs::path>& under = {}) {
    const fs::path primary = under.value_or(dir.path()) / "Primary";
    fs::create_directories(primary);
    ingest::IngestDialog& win = w->ingest_ui->window();
    w->ingest_ui->open();
    emit win.drop_on(0, {}, url(source));
    emit win.drop_on(1, {}, url(primary));
    return primary;
  }
  // Opens the Ingest window and waits until it is shown; null when it is not.
  QQuickWindow* show_ingest() {
    w->ingest_ui->open();
    QQuickWindow* iw = w->ingest_ui->window().window();
    return iw && QTest::qWaitForWindowExposed(iw) ? iw : nullptr;
  }
  // Tiny photos `names` in `folder`, opened as a tab sorted by name, and the loupe on the first
  // one, shown, on its Metadata tab.
  void loupe_on_metadata(const fs::path& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const auto& name : names) test::write_tiny_jpeg(folder / name);
    app::App& a = *w->app;
    a.open_project(folder, false);
    ASSERT_TRUE(wait_for([&] {
      const app::Project* p = a.active_project();
      return p && !p->loading && p->order.size() == names.size();
    }));
    app::Project& p = *a.active_project();
    p.sort_key = app::SortKey::Filename;
    p.recompute_order();
    a.rebuild_rows();
    a.open_loupe(0);
    ASSERT_TRUE(a.loupe_window);
    a.loupe_window->set_side_tab(1);  // Metadata
    a.loupe_window->side_tab_changed(1);
    QQuickWindow* lw = a.loupe_window->window();
    ASSERT_TRUE(lw);
    lw->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lw));
  }
  // A folder with a few photos.
  fs::path shoot(const std::string& name, int files) {
    for (int i = 1; i <= files; ++i) {
      dir.write(name + "/DCIM/100TEST/IMG_000" + std::to_string(i) + ".JPG",
                std::string(4000 + i, static_cast<char>('a' + i)));
    }
    return dir / name;
  }
};

// Every file named `name` below `root`.
std::vector<fs::path> found(const fs::path& root, const std::string& name) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    if (it->path().filename() == name) out.push_back(it->path());
  }
  return out;
}
size_t count_extension(const fs::path& root, const std::string& ext) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    if (it->path().extension() == ext) ++n;
  }
  return n;
}

// A drag from another program onto the middle of `item`, as the platform delivers one: an entry
// and a move at the same point (accepted as the entry was), then the drop, which is sent even
// after a refusal. True when the window accepted the drop.
bool drag_onto(QQuickWindow* win, QQuickItem* item, const QMimeData& data) {
  const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QCoreApplication::sendEvent(win, &enter);
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  move.setAccepted(enter.isAccepted());
  if (enter.isAccepted()) move.setDropAction(enter.dropAction());
  QCoreApplication::sendEvent(win, &move);
  QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  QCoreApplication::sendEvent(win, &drop);
  return move.isAccepted() && drop.isAccepted();
}

}  // namespace

// A worker thread that the system refuses stops start-up with that worker's message (an uncaught
// exception would end the process instead); every thread started before it is ended or joined.
TEST(Wiring, AThreadRefusedAtStartUpStopsItWithTheWorkersMessage) {
  const std::string app = "cannot start the main window's controller: ";
  const std::string refused = std::error_code(EAGAIN, std::generic_category()).message();
  const struct {
    const char* where;  // the function that starts the thread
    std::string message;
  } cases[] = {
      {"korvel::media::player::Player::spawn(", app + "spawn the video player thread"},
      {"korvel::sheet::ThumbLoader::create(", app + "spawn thumbnail worker"},
      {"korvel::sheet::PreviewLoader::create(", app + "spawn preview worker"},
      {"korvel::metadata::xmp::XmpWriter::create(", app + "spawn xmp-writer thread"},
      {"korvel::app::App::create(", app + "failed to spawn thread"},
      // Every thread of the upload queue refused: the first (its saver) and so every lane.
      {"korvel::cloud::upload::Uploader::start_with(", "spawn the upload thread: " + refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Session r;
    const test::ThreadRefusal refusal(c.where);
    auto made = r.try_build();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.message);
    EXPECT_GE(refusal.refused(), 1);
  }
  // Refused no more, start-up goes through.
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  EXPECT_TRUE(r.w->app->player);
}

TEST(Wiring, CloudSettingsProviderFollowsTheQueuesAccount) {
  using settings::Provider;
  const auto account = [](std::string id, Provider p) {
    settings::CloudAccount a;
    a.id = std::move(id);
    a.provider = p;
    return a;
  };
  const auto job = [](std::string acc, bool active) {
    cloud::upload::JobView j;
    j.account = std::move(acc);
    j.path = std::make_shared<const std::string>("/x");
    j.active = active;
    return j;
  };
  const std::vector<settings::CloudAccount> two = {account("s3", Provider::AmazonS3),
                                                   account("own", Provider::S3Compatible)};
  struct Case {
    const char* name;
    std::vector<cloud::upload::JobView> jobs;
    std::vector<settings::CloudAccount> accounts;
    Provider expected;
  };
  const Case cases[] = {
      {"no accounts", {}, {}, Provider::AmazonS3},
      {"the only account", {}, {account("own", Provider::S3Compatible)}, Provider::S3Compatible},
      {"the first account without a queue", {}, two, Provider::AmazonS3},
      {"the queued job's account", {job("own", false)}, two, Provider::S3Compatible},
      {"the job in flight first",
       {job("s3", false), job("own", true)},
       two,
       Provider::S3Compatible},
      {"a removed account's jobs are passed over",
       {job("gone", true), job("own", false)},
       two,
       Provider::S3Compatible},
  };
  for (const auto& c : cases) {
    cloud::upload::Snapshot queue;
    queue.jobs = c.jobs;
    EXPECT_EQ(startup::cloud_settings_provider(queue, c.accounts), static_cast<int>(c.expected))
        << c.name;
  }
}

// A folder dropped as the source and two as the destinations, Start: the transfer window runs the
// real copy, and both destinations end with the copies and their hash lists. A second run in the
// same window copies nothing new. Each time the window is closed it lets go of its transfer.
TEST(Wiring, AnIngestDroppedOnTheIngestWindowCopiesToBothDestinations) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  const fs::path src = r.shoot("CARD", 3);
  const fs::path primary = r.dir / "Primary", backup = r.dir / "Backup";
  fs::create_directories(primary);
  fs::create_directories(backup);
  r.w->ingest_ui->open();
  ingest::IngestDialog& win = r.w->ingest_ui->window();
  emit win.drop_on(0, {}, url(src));
  emit win.drop_on(1, {}, url(primary));
  emit win.drop_on(2, {}, url(backup));
  ASSERT_TRUE(r.w->ingest_ui->source());
  ASSERT_EQ(r.w->ingest_ui->primary(), primary);
  ASSERT_EQ(r.w->ingest_ui->backup(), backup);

  ingest::IngestProgress& progress = r.w->progress_ui->window();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    progress.set_finished(false);
    ASSERT_TRUE(wait_for([&] { return !win.busy(); }));
    emit win.start_ingest();
    ASSERT_TRUE(wait_for([&] { return progress.finished(); }))
        << win.message().toStdString() << " / " << progress.overall_title().toStdString();
    EXPECT_FALSE(r.w->progress_ui->running());
    for (const fs::path& dest : std::vector<fs::path>{primary, backup}) {
      for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) {
        EXPECT_EQ(found(dest, name).size(), 1u) << dest << " " << name;
      }
      EXPECT_GE(count_extension(dest, ".mhl"), 1u) << dest;
    }
    EXPECT_FALSE(progress.running()) << "the window may close again";
    // Closed with Close, the window lets go of what it followed of the transfer (its file rows,
    // the live counts); the next transfer shows its own files again.
    EXPECT_EQ(progress.file_rows().rows().size(), 3);
    ASSERT_TRUE(r.w->progress_ui->live());
    emit progress.dismiss();
    EXPECT_FALSE(progress.window()->isVisible());
    EXPECT_TRUE(progress.file_rows().rows().empty());
    EXPECT_FALSE(r.w->progress_ui->live());
    r.w->ingest_ui->open();
  }
}

// A card of 10,000 files copied at about 10,000 files a second (three times the engine's own rate
// for small files), for a second or more: the transfer window follows it in batches (many events
// per refresh), and at every refresh it shows each file that the run reported done more than a
// second earlier.
TEST(Wiring, TheTransferWindowsCountsFollowAFastRunWithinASecond) {
  Session r;
  constexpr size_t kFiles = 10000;
  using Clock = std::chrono::steady_clock;
  // When the run sent each file's FileDone (nanoseconds since `t0`; 0 while not sent).
  std::vector<std::atomic<int64_t>> done_at(kFiles);
  const Clock::time_point t0 = Clock::now();
  std::atomic<size_t> events = 0;
  ASSERT_NO_FATAL_FAILURE(r.build([&](startup::Edges& e) {
    e.progress.run = [&](const ingest::IngestRequest& req, const auto&, auto,
                         const std::atomic<bool>&, const ingest::run::Sink& sink) {
      const size_t n = req.plan.primary.size();
      ingest::IngestSummary summary;
      summary.dests.resize(1);
      sink(ingest::event::Started{n, n});
      std::vector<uint64_t> written{0};
      for (size_t i = 0; i < n; ++i) {
        sink(ingest::event::FileStarted{req.plan.primary[i].file->stem, i});
        written[0] += 1;
        sink(ingest::event::Progress{written, i + 1, {}});
        done_at[i] = std::max<int64_t>(1, (Clock::now() - t0).count());
        sink(ingest::event::FileDone{{ingest::Outcome::copied()}, i});
        events += 3;
        ++summary.dests[0].copied;
        if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return summary;
    };
  }));
  for (size_t f = 0; f < 100; ++f) {
    for (size_t i = 1; i <= kFiles / 100; ++i)
      r.dir.write(fmt::format("CARD/DCIM/{}TEST/IMG_{:04}.JPG", 100 + f, i), "x");
  }
  r.ingest_to_primary(r.dir / "CARD");
  ingest::IngestDialog& win = r.w->ingest_ui->window();
  ingest::IngestProgress& progress = r.w->progress_ui->window();
  size_t refreshes = 0;
  int64_t worst_ns = 0;
  // The oldest file done by the run and not shown yet: how long ago the run said so. Looked at
  // at every refresh and, for a window that stopped refreshing, every 50 ms.
  auto look = [&] {
    const auto& live = r.w->progress_ui->live();
    if (!live || live->total_files == 0) return;
    const size_t shown = live->done_files;
    if (shown >= kFiles) return;
    const int64_t sent = done_at[shown].load();
    if (sent != 0) worst_ns = std::max(worst_ns, (Clock::now() - t0).count() - sent);
  };
  QObject::connect(&progress, &ingest::IngestProgress::overall_title_changed, [&] {
    if (r.w->progress_ui->live() && r.w->progress_ui->live()->total_files != 0) ++refreshes;
    look();
  });
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, look);
  sampler.start(50);
  ASSERT_TRUE(wait_for([&] { return !win.busy(); }));
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return progress.finished(); }, 120000))
      << win.message().toStdString() << " / " << progress.overall_title().toStdString();
  ASSERT_TRUE(r.w->progress_ui->live());
  EXPECT_EQ(r.w->progress_ui->live()->done_files, kFiles);
  EXPECT_LT(worst_ns, int64_t{1'000'000'000})
      << "a file done " << worst_ns / 1e6 << " ms earlier was not shown yet";
  EXPECT_GT(refreshes, 0u);
  EXPECT_LT(refreshes * 10, events.load()) << "events are shown in batches, not one by one";
}

// The folders an ingest opens as contact sheets afterwards are folders that received its copies.
// Both destinations there: the Primary's; the same card again, nothing new: none. A Primary
// whose drive goes away part-way (its file system ends: "Transport endpoint is not connected"):
// the Backup's, which received every copy, never the lost drive's.
TEST(Wiring, AnIngestOpensOnlyFoldersThatReceivedItsCopies) {
  for (const bool lose_primary : {false, true}) {
    SCOPED_TRACE(lose_primary ? "the Primary's drive goes away" : "both destinations there");
    Session r;
    test::PowerCutDisk disk;
    if (lose_primary) {
      KORVEL_REQUIRE_MOUNT(disk);
    }
    // The real copy engine; its first file done, the Primary's drive goes.
    ASSERT_NO_FATAL_FAILURE(r.build([&](startup::Edges& e) {
      e.progress.run = [&disk, lose_primary](const ingest::IngestRequest& req, const auto& tpl,
                                             auto exiftool, const std::atomic<bool>& cancel,
                                             const ingest::run::Sink& sink) {
        return ingest::run_engine(req, tpl, std::move(exiftool), cancel,
                                  [&disk, lose_primary, sink](ingest::IngestEvent e) {
                                    const auto* done = std::get_if<ingest::event::FileDone>(&e);
                                    const bool first = done && done->index == 0;
                                    sink(std::move(e));
                                    if (first && lose_primary) disk.disconnect();
                                  });
      };
    }));
    const fs::path src = r.shoot("CARD", 3);
    const fs::path primary =
        r.ingest_to_primary(src, lose_primary ? std::optional(disk.path()) : std::nullopt);
    const fs::path backup = r.dir / "Backup";
    fs::create_directories(backup);
    ingest::IngestDialog& win = r.w->ingest_ui->window();
    emit win.drop_on(2, {}, url(backup));
    ASSERT_EQ(r.w->ingest_ui->backup(), backup);
    ingest::IngestProgress& progress = r.w->progress_ui->window();
    app::App& a = *r.w->app;
    auto tabs = [&] {
      std::vector<fs::path> paths;
      for (const auto& p : a.projects) paths.push_back(p.path);
      return paths;
    };
    auto run_once = [&] {
      progress.set_finished(false);
      EXPECT_TRUE(wait_for([&] { return !win.busy(); }));
      emit win.start_ingest();
      EXPECT_TRUE(wait_for([&] { return progress.finished(); }))
          << win.message().toStdString() << " / " << progress.overall_title().toStdString();
    };

    test::LogCapture log;
    run_once();
    const std::vector<fs::path> in_backup = found(backup, "IMG_0001.JPG");
    ASSERT_EQ(in_backup.size(), 1u);
    EXPECT_EQ(found(backup, "IMG_0003.JPG").size(), 1u);
    ASSERT_TRUE(r.w->progress_ui->live());
    if (lose_primary) {
      EXPECT_EQ(r.w->progress_ui->live()->dest_states[0], ingest::DestState::Disconnected);
      EXPECT_EQ(tabs(), std::vector<fs::path>{in_backup[0].parent_path()});
      EXPECT_TRUE(progress.can_open_sheets());
      EXPECT_EQ(log.text().find("folder " + disk.path().string()), std::string::npos) << log.text();
      continue;
    }
    const std::vector<fs::path> in_primary = found(primary, "IMG_0001.JPG");
    ASSERT_EQ(in_primary.size(), 1u);
    EXPECT_EQ(tabs(), std::vector<fs::path>{in_primary[0].parent_path()});

    // The same card again: every file is there already, and nothing opens.
    while (!a.projects.empty()) a.close_tab(0);
    r.w->ingest_ui->open();
    run_once();
    EXPECT_EQ(progress.notice_body().toStdString(), "Every file is on Primary and Backup.");
    EXPECT_EQ(tabs(), std::vector<fs::path>{});
    EXPECT_FALSE(progress.can_open_sheets());
  }
}

// Folders dragged from a Linux file manager onto the three panes of the shown Ingest window, as
// the platform delivers them: the URL list with the text part that the file manager writes beside
// it (the folder's URL or its path, with a line end or without). Each folder takes its pane's
// role. Before that, the same pane refuses the folder with some other text or another folder's
// path, two folders, and a file with its path, and nothing changes.
TEST(Wiring, AFolderDraggedFromTheFileManagerOntoEachPaneTakesItsRole) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  ingest::IngestUi& ui = *r.w->ingest_ui;
  QQuickWindow* iw = r.show_ingest();
  ASSERT_TRUE(iw);
  const fs::path file = r.dir.write("notes.txt", "x");
  const fs::path other = r.dir / "Other";
  fs::create_directories(other);
  const auto encoded = [](const fs::path& p) {
    return QString::fromUtf8(QUrl::fromLocalFile(qs(p)).toEncoded());
  };
  struct Case {
    const char* pane;
    fs::path folder;
    const char* format;  // of the text part
    QString text;
    std::function<bool()> holds;  // the folder holds the pane's role
  };
  const fs::path card = r.dir / "Card copy", primary = r.dir / "Primary out",
                 backup = r.dir / "Backup out";
  const Case cases[] = {
      {"source_pane", card, "text/plain", encoded(card) + "\r\n",
       [&] { return ui.source() && ui.source()->path == card; }},
      {"primary_pane", primary, "text/plain", qs(primary) + "\r\n",
       [&] { return ui.primary() == primary; }},
      {"backup_pane", backup, "text/plain;charset=utf-8", encoded(backup),
       [&] { return ui.backup() == backup; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pane);
    fs::create_directories(c.folder);
    auto* pane = qobject_cast<QQuickItem*>(test::find_object(iw->contentItem(), c.pane));
    ASSERT_TRUE(pane);
    const auto drag = [&](const QList<QUrl>& urls, const char* format, const QString& text) {
      QMimeData data;
      data.setUrls(urls);
      data.setData(QString::fromLatin1(format), text.toUtf8());
      return drag_onto(iw, pane, data);
    };
    EXPECT_FALSE(drag(url(c.folder), c.format, QStringLiteral("Day 3"))) << "other text";
    EXPECT_FALSE(drag(url(c.folder), c.format, qs(other) + "\r\n")) << "another folder's path";
    EXPECT_FALSE(drag({url(c.folder)[0], url(other)[0]}, c.format,
                      encoded(c.folder) + "\r\n" + encoded(other) + "\r\n"))
        << "two folders";
    EXPECT_FALSE(drag(url(file), c.format, qs(file) + "\r\n")) << "a file";
    EXPECT_FALSE(c.holds());
    EXPECT_TRUE(drag(url(c.folder), c.format, c.text));
    EXPECT_TRUE(c.holds());
  }
  // The panes show their cards.
  for (const char* name : {"source_card", "primary_card", "backup_card"}) {
    QObject* loader = test::find_object(iw->contentItem(), QString::fromLatin1(name));
    ASSERT_TRUE(loader) << name;
    EXPECT_TRUE(loader->property("active").toBool()) << name;
  }
}

// A card that arrives while an ingest runs opens nothing and is not remembered: when the listing
// later shows it, it does not become the source.
TEST(Wiring, ACardMountedDuringAnIngestOpensNothingAndIsNotRemembered) {
  Session r;
  r.settings.preferences.on_mount = settings::OnMount::Ingest;
  std::atomic<bool> release = false;
  ASSERT_NO_FATAL_FAILURE(r.build([&](startup::Edges& e) {
    e.progress.run = [&](const ingest::IngestRequest&, const auto&, auto, const auto&,
                         const ingest::run::Sink&) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return ingest::IngestSummary{};
    };
  }));
  test::LogCapture log;
  r.w->start(startup::Args{});

  // An ingest started from the Ingest window, held running.
  const fs::path primary = r.dir / "Primary";
  fs::create_directories(primary);
  r.w->ingest_ui->open();
  emit r.w->ingest_ui->window().drop_on(0, {}, url(r.shoot("SHOOT", 1)));
  emit r.w->ingest_ui->window().drop_on(1, {}, url(primary));
  emit r.w->ingest_ui->window().start_ingest();
  ASSERT_TRUE(wait_for([&] { return r.w->progress_ui->running(); }));
  r.w->ingest_ui->hide();

  // The card is mounted while the ingest runs: the volume watch finds it at its next look (the
  // card must be in the list before the ingest ends, or the watch's first look after it would
  // take the card as mounted then).
  const fs::path card = r.shoot("CARD", 1);
  {
    std::lock_guard lock(r.mutex);
    r.volumes.push_back(Volume{card, "CARD", 1 << 30, 1 << 29, true});
  }
  ASSERT_TRUE(wait_for([&] {
    return log.text().find("camera card mounted: " + card.string()) != std::string::npos;
  })) << log.text();
  EXPECT_NE(log.text().find("[korvel::ingest::ui] [info] ingest running; not opening the Ingest "
                            "window for " +
                            card.string()),
            std::string::npos)
      << log.text();
  QQuickWindow* ingest_window = r.w->ingest_ui->window().window();
  ASSERT_TRUE(ingest_window);
  EXPECT_FALSE(ingest_window->isVisible());

  release = true;
  ASSERT_TRUE(wait_for([&] { return !r.w->progress_ui->running(); }));
  // Still listed, and the window opened by hand: the card is not taken as the source.
  const fs::path shown = r.w->ingest_ui->source()->path;
  r.w->ingest_ui->open();
  test::pump_until([] { return false; }, 600);
  ASSERT_TRUE(r.w->ingest_ui->source());
  EXPECT_EQ(r.w->ingest_ui->source()->path, shown);

  // With no ingest running, a new card opens the window on it.
  r.w->ingest_ui->hide();
  r.w->on_card_mounted(card);
  EXPECT_TRUE(ingest_window->isVisible());
  EXPECT_TRUE(wait_for([&] { return r.w->ingest_ui->source()->path == card; }));
}

// Apply in Preferences restyles every open window at once: one Theme colours them all.
TEST(Wiring, PreferencesApplyRestylesEveryOpenWindow) {
  Session r;
  r.settings.preferences.appearance = settings::Appearance::Light;
  ASSERT_NO_FATAL_FAILURE(r.build());
  auto* theme = bridge::Theme::of(test::quick_engine());
  ASSERT_TRUE(theme);
  theme->set_dark(false);
  r.w->window->window()->show();
  r.w->ingest_ui->open();
  emit r.w->window->open_preferences(0);
  prefs::PreferencesDialog& dialog = *r.w->windows->prefs_dialog;
  ASSERT_TRUE(dialog.window()->isVisible());
  const QColor light = r.w->window->window()->color();

  dialog.set_appearance(2);  // Dark
  emit dialog.changed();
  emit dialog.apply();
  EXPECT_EQ(r.settings.preferences.appearance, settings::Appearance::Dark);
  EXPECT_TRUE(theme->dark());
  const QColor dark = r.w->window->window()->color();
  EXPECT_NE(dark, light);
  for (QQuickWindow* w :
       {dialog.window(), r.w->ingest_ui->window().window(), r.w->progress_ui->window().window(),
        r.w->windows->about_dialog->window()}) {
    ASSERT_TRUE(w);
    EXPECT_EQ(w->color(), dark) << w->title().toStdString();
  }
  theme->set_dark(false);
}

// The Metadata page follows the template editor that its "Edit template…" opens.
TEST(Wiring, TheMetadataPageFollowsTheTemplateEditor) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  prefs::PreferencesDialog& dialog = *r.w->windows->prefs_dialog;
  emit r.w->window->open_preferences(4);
  EXPECT_EQ(dialog.template_summary(), "No fields set");
  emit dialog.edit_template();
  ingest::TemplateDialog* editor = r.w->ingest_ui->template_window();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->window()->isVisible());
  editor->set_value(0, QStringLiteral("Ana"));
  emit editor->save();
  EXPECT_EQ(r.settings.metadata_template.fields.at("creator"), "Ana");
  EXPECT_EQ(dialog.template_summary(), "1 field set");
}

// General's "Export…" opens the real save panel; accepted as it opens (the offered name in the
// home folder), the file holds the settings and nothing is said. Given a place that cannot take
// the file (a path through a regular file, which stops root too), an alert says why.
TEST(Wiring, PreferencesExportWritesTheFileThroughTheSavePanel) {
  Session r;
  const fs::path home = r.dir / "home";
  fs::create_directories(home);
  struct HomeAt {
    QByteArray old = qgetenv("HOME");
    explicit HomeAt(const fs::path& p) { qputenv("HOME", QByteArray::fromStdString(p.string())); }
    ~HomeAt() { qputenv("HOME", old); }
  } home_at(home);
  r.settings.preferences.source_names = "Set A card";  // not the default
  ASSERT_NO_FATAL_FAILURE(r.build());
  emit r.w->window->open_preferences(0);
  QQuickWindow* prefs = r.w->windows->prefs_dialog->window();
  ASSERT_TRUE(prefs && prefs->isVisible());
  // Presses "Export…" and accepts the save panel, with `file` as the name given if there is one.
  const auto export_as = [&](const std::optional<fs::path>& file) {
    QObject* button = test::find_object(prefs->contentItem(), QStringLiteral("export"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    QObject* panel = dialogs::current_dialog();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->property("acceptLabel").toString(), "Save");
    if (file) {
      // The name given in Qt's own panel: its drawing, open in the Preferences window.
      QObject* shown = nullptr;
      for (QObject* o : prefs->findChildren<QObject*>()) {
        if (o->inherits("QQuickFileDialogImpl") && o->property("visible").toBool()) shown = o;
      }
      ASSERT_TRUE(shown);
      shown->setProperty("selectedFile", QUrl::fromLocalFile(qs(*file)));
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "accept"));
    // The answer and the export run as an event of their own.
    ASSERT_TRUE(wait_for([&] { return dialogs::current_dialog() != panel; }, 5000));
  };

  ASSERT_NO_FATAL_FAILURE(export_as(std::nullopt));
  const fs::path written = home / "Korvel settings.json";
  ASSERT_TRUE(fs::is_regular_file(written));
  const std::string text = test::read_file(written);
  EXPECT_EQ(text.rfind('{', 0), 0u) << text.substr(0, 80);
  auto read_back = settings::import_text(text);
  ASSERT_TRUE(read_back) << text.substr(0, 200);
  EXPECT_EQ(read_back->preferences.source_names, "Set A card");
  EXPECT_EQ(dialogs::current_dialog(), nullptr) << "an alert after a good export";

  const fs::path blocked = r.dir.write("home/not a folder", "x") / "settings.json";
  ASSERT_NO_FATAL_FAILURE(export_as(blocked));
  auto* alert = qobject_cast<QQuickWindow*>(dialogs::current_dialog());
  ASSERT_TRUE(alert) << "a failed export said nothing";
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->title(), "Settings not exported");
  const std::string said = alert->property("message").toString().toStdString();
  const std::string lead = "Cannot write " + blocked.string() + ": ";
  EXPECT_EQ(said.rfind(lead, 0), 0u) << said;
  EXPECT_GT(said.size(), lead.size()) << "the reason follows";
  EXPECT_FALSE(fs::exists(blocked));
  EXPECT_TRUE(test::press_box_button(alert, "OK"));
}

// General's "Export…" writes the name typed into the real save panel's File name field, in the
// folder the panel shows: as typed, with the filter's suffix added to a name without one, after
// going into another folder first; a name the folder cannot take (a folder of that name) is an
// alert that says why.
TEST(Wiring, PreferencesExportWritesTheNameTypedInTheSavePanel) {
  Session r;
  const fs::path home = r.dir / "home";
  fs::create_directories(home / "Sets");
  fs::create_directories(home / "taken.json" / "inside");
  struct HomeAt {
    QByteArray old = qgetenv("HOME");
    explicit HomeAt(const fs::path& p) { qputenv("HOME", QByteArray::fromStdString(p.string())); }
    ~HomeAt() { qputenv("HOME", old); }
  } home_at(home);
  ASSERT_NO_FATAL_FAILURE(r.build());
  emit r.w->window->open_preferences(0);
  QQuickWindow* prefs = r.w->windows->prefs_dialog->window();
  ASSERT_TRUE(prefs && prefs->isVisible());

  struct Case {
    std::optional<fs::path> go_into;  // the folder entered before typing
    const char* typed;
    fs::path written;  // empty: the export fails
  };
  const Case cases[] = {
      {std::nullopt, "Day 2 settings.json", home / "Day 2 settings.json"},
      {std::nullopt, "Day 3 settings", home / "Day 3 settings.json"},
      {std::nullopt, "taken", {}},
      {home / "Sets", "other.json", home / "Sets" / "other.json"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    QObject* button = test::find_object(prefs->contentItem(), QStringLiteral("export"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    QObject* panel = dialogs::current_dialog();
    ASSERT_TRUE(panel);
    // Qt's own panel, drawn in the Preferences window: its folder, File name field and Save.
    QObject* shown = nullptr;
    for (QObject* o : prefs->findChildren<QObject*>()) {
      if (o->inherits("QQuickFileDialogImpl") && o->property("visible").toBool()) shown = o;
    }
    ASSERT_TRUE(shown);
    if (k.go_into) shown->setProperty("currentFolder", QUrl::fromLocalFile(qs(*k.go_into)));
    QQuickItem* field = nullptr;
    QQuickItem* save = nullptr;
    for (QQuickItem* item : shown->findChildren<QQuickItem*>()) {
      if (item->objectName() == "fileNameTextField") field = item;
      if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == "Save") {
        save = item;
      }
    }
    ASSERT_TRUE(field && save);
    field->forceActiveFocus();
    ASSERT_TRUE(QMetaObject::invokeMethod(field, "selectAll"));
    for (const char* c = k.typed; *c; ++c) QTest::keyClick(prefs, *c);
    ASSERT_EQ(field->property("text").toString().toStdString(), k.typed);
    // Tab leaves the field, as a click elsewhere does: the panel takes the name then.
    QTest::keyClick(prefs, Qt::Key_Tab);
    ASSERT_TRUE(save->isEnabled());
    const QPointer<QObject> asked(panel);
    ASSERT_TRUE(QMetaObject::invokeMethod(save, "clicked"));
    // The answer and the export run as an event of their own; the panel is deleted after it.
    ASSERT_TRUE(wait_for([&] { return asked.isNull(); }, 5000));
    if (!k.written.empty()) {
      EXPECT_TRUE(fs::is_regular_file(k.written)) << k.written;
      EXPECT_EQ(dialogs::current_dialog(), nullptr) << "an alert after a good export";
      continue;
    }
    auto* alert = qobject_cast<QQuickWindow*>(dialogs::current_dialog());
    ASSERT_TRUE(alert) << "a failed export said nothing";
    EXPECT_EQ(alert->title(), "Settings not exported");
    const std::string said = alert->property("message").toString().toStdString();
    const std::string lead = "Cannot write " + (home / "taken.json").string() + ": ";
    EXPECT_EQ(said.rfind(lead, 0), 0u) << said;
    EXPECT_GT(said.size(), lead.size()) << "the reason follows";
    EXPECT_TRUE(fs::is_directory(home / "taken.json" / "inside"));
    EXPECT_TRUE(test::press_box_button(alert, "OK"));
  }
}

// General's "Import…" opens the real open panel (no "Save", the settings filter) and reads the
// file chosen there as it is named: a file without the filter's suffix is not taken for another
// one that has it. The confirmation names it, and Replace takes its settings.
TEST(Wiring, PreferencesImportReadsTheFileChosenInTheOpenPanelUnchanged) {
  Session r;
  const fs::path chosen =
      r.dir.write("sets/Day 2 settings", R"({"preferences": {"source_names": "Imported card"}})");
  ASSERT_NO_FATAL_FAILURE(r.build());
  emit r.w->window->open_preferences(0);
  QQuickWindow* prefs = r.w->windows->prefs_dialog->window();
  ASSERT_TRUE(prefs && prefs->isVisible());
  QObject* button = test::find_object(prefs->contentItem(), QStringLiteral("import"));
  ASSERT_TRUE(button);
  ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
  QObject* panel = dialogs::current_dialog();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->property("fileMode").toInt(), 0) << "an open panel";
  EXPECT_NE(panel->property("acceptLabel").toString(), "Save");
  EXPECT_EQ(panel->property("nameFilters").toStringList(), QStringList{"Settings (*.json)"});
  // The file chosen in Qt's own panel, open in the Preferences window.
  QObject* shown = nullptr;
  for (QObject* o : prefs->findChildren<QObject*>()) {
    if (o->inherits("QQuickFileDialogImpl") && o->property("visible").toBool()) shown = o;
  }
  ASSERT_TRUE(shown);
  shown->setProperty("selectedFile", QUrl::fromLocalFile(qs(chosen)));
  ASSERT_TRUE(QMetaObject::invokeMethod(panel, "accept"));
  ASSERT_TRUE(wait_for(
      [&] { return dialogs::current_dialog() && dialogs::current_dialog() != panel; }, 5000));
  auto* box = qobject_cast<QQuickWindow*>(dialogs::current_dialog());
  ASSERT_TRUE(box);
  const std::string said = box->property("message").toString().toStdString();
  EXPECT_EQ(box->title(), "Import settings") << said;
  EXPECT_NE(said.find("\u201CDay 2 settings\u201D?"), std::string::npos) << said;
  ASSERT_TRUE(test::press_box_button(box, "Replace"));
  EXPECT_TRUE(
      wait_for([&] { return r.w->settings.preferences.source_names == "Imported card"; }, 5000));
}

// Settings imported in Preferences bring their favourites to the main window's sidebar at once.
TEST(Wiring, ImportedFavouritesShowInTheSidebar) {
  Session r;
  const fs::path day2 = r.dir / "Day 2";
  fs::create_directories(day2);
  const fs::path file =
      r.dir.write("sets/favourites.json", fmt::format(R"({{"favorites": ["{}"]}})", day2.string()));
  ASSERT_NO_FATAL_FAILURE(r.build());
  bridge::RecordModel& sidebar = *r.w->window->favorites_model();
  ASSERT_EQ(sidebar.rowCount(), 0);
  emit r.w->window->open_preferences(0);
  r.w->windows->prefs->import_from(file);
  auto* box = qobject_cast<QQuickWindow*>(dialogs::current_dialog());
  ASSERT_TRUE(box);
  ASSERT_TRUE(test::press_box_button(box, "Replace"));
  ASSERT_TRUE(wait_for([&] { return r.w->settings.favorites.size() == 1; }, 5000));
  ASSERT_EQ(sidebar.rowCount(), 1);
  EXPECT_EQ(sidebar.get(0).value<bridge::FavoriteInfo>().name, "Day 2");
  r.w->windows->prefs_dialog->window()->hide();
}

// "Cloud settings…" of the cloud panel opens the Cloud page on the provider of the only account.
TEST(Wiring, CloudSettingsOpenOnTheAccountsProvider) {
  Session r;
  settings::CloudAccount own;
  own.id = "own";
  own.label = "Studio store";
  own.provider = settings::Provider::S3Compatible;
  own.bucket = "media";
  r.settings.cloud.accounts.push_back(own);
  ASSERT_NO_FATAL_FAILURE(r.build());
  auto* cloud = bridge::global<bridge::CloudState>(test::quick_engine(), "CloudState");
  ASSERT_TRUE(cloud);
  cloud->open_settings();
  prefs::PreferencesDialog& dialog = *r.w->windows->prefs_dialog;
  EXPECT_TRUE(dialog.window()->isVisible());
  EXPECT_EQ(dialog.current_tab(), 3);
  EXPECT_EQ(dialog.selected_provider(), static_cast<int>(settings::Provider::S3Compatible));
}

// Without a support address the About window leaves the support sentence and link out.
TEST(Wiring, AboutLeavesOutAnEmptySupportLink) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  emit r.w->window->open_about();
  QQuickWindow* about = r.w->windows->about_dialog->window();
  ASSERT_TRUE(about && about->isVisible());
  const QString address = QString::fromStdString(about::support_url());
  EXPECT_EQ(r.w->windows->about_dialog->support_url(), address);
  // The build's own setting decides: empty by default, and then neither line shows.
  for (const char* name : {"support_sentence", "support_link"}) {
    auto* item = qobject_cast<QQuickItem*>(test::find_object(about->contentItem(), name));
    ASSERT_TRUE(item) << name;
    EXPECT_EQ(item->isVisible(), !address.isEmpty()) << name;
  }
}

// The About window grows to its content's height once it is shown and laid out; it is centred
// over the main window at that height, not at the one it had when it was first placed.
TEST(Wiring, AboutIsCentredOverTheMainWindowAtItsLaidOutHeight) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  QWindow* main = r.w->window->window();
  ASSERT_TRUE(main);
  main->setGeometry(120, 80, 1520, 900);
  main->show();
  emit r.w->window->open_about();
  QQuickWindow* about = r.w->windows->about_dialog->window();
  ASSERT_TRUE(about && about->isVisible());
  int frames = 0;
  QObject::connect(
      about, &QQuickWindow::frameSwapped, about, [&] { ++frames; }, Qt::QueuedConnection);
  ASSERT_TRUE(wait_for([&] { return frames >= 2 && about->height() == about->minimumHeight(); }));
  const QRect screen = main->screen()->availableGeometry();
  ASSERT_GE(screen.height(), about->frameGeometry().height() + 100) << "the screen is too small";
  const winpos::Rect centred = winpos::centered(
      {main->x(), main->y(), main->width(), main->height()}, about->width(), about->height());
  EXPECT_EQ(about->position(), QPoint(centred.x, centred.y));
  about->hide();
}

// Quit while an ingest runs: the loop ends, then the transfer is cancelled (the window says so)
// and waited for before the upload queue stops and the exit steps run.
TEST(Wiring, QuitDuringAnIngestCancelsItAndWaitsForIt) {
  Session r;
  std::atomic<bool> started = false, saw_cancel = false;
  ASSERT_NO_FATAL_FAILURE(r.build([&](startup::Edges& e) {
    e.progress.run = [&](const ingest::IngestRequest&, const auto&, auto,
                         const std::atomic<bool>& cancel, const ingest::run::Sink&) {
      started = true;
      while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      saw_cancel = true;
      return ingest::IngestSummary{};
    };
  }));
  const fs::path primary = r.dir / "Primary";
  fs::create_directories(primary);
  r.w->ingest_ui->open();
  emit r.w->ingest_ui->window().drop_on(0, {}, url(r.shoot("SHOOT", 2)));
  emit r.w->ingest_ui->window().drop_on(1, {}, url(primary));
  emit r.w->ingest_ui->window().start_ingest();
  ASSERT_TRUE(wait_for([&] { return started.load(); }));
  QQuickWindow* transfer = r.w->progress_ui->window().window();
  ASSERT_TRUE(transfer && transfer->isVisible());
  EXPECT_FALSE(transfer->close()) << "a running transfer keeps its window";

  test::LogCapture log;
  r.w->end_run();
  EXPECT_TRUE(saw_cancel);
  EXPECT_FALSE(r.w->progress_ui->running());
  EXPECT_NE(log.text().find("quitting during a transfer: it stops after the files in progress"),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(transfer->close()) << "an ended transfer's window closes";
  r.w->exit_steps(nullptr);
  EXPECT_TRUE(fs::exists(r.dir / "cfg/settings.json"));
}

// Runs the wiring's event loop with `act` done once it runs; what `run` returns, or 7 when the loop
// was still running after `limit_ms` (then ended from outside).
int run_until_quit(startup::Wiring& w, const std::function<void()>& act, int limit_ms = 10000) {
  QTimer::singleShot(0, qApp, act);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
  watchdog.start(limit_ms);
  return w.run();
}

// Ctrl+Q in the loupe during a "Save to all selected" of a new keyword, with the real ExifTool:
// to 2,000 photos once about 100 sidecars have it, and to 300 photos with sidecars of their own at
// once (their keywords still being read). The event loop runs on while the status line counts the
// writes left, and ends only once every sidecar holds the keyword (and its own), although the
// writes take longer than the stall limit (only a stall ends the wait early); the status line
// said "Saving metadata to {} files…" until then, never that they were saved before they were.
TEST(Wiring, QuitDuringALargeSaveToAllSelectedEndsWithEverySidecarWritten) {
  KORVEL_REQUIRE_TOOLS("exiftool");
  struct Case {
    size_t count;
    bool own_sidecars;  // each photo has a sidecar with the keyword "own"
    size_t quit_after;  // sidecars holding the new keyword before Ctrl+Q
  };
  for (const Case c : {Case{2000, false, 100}, Case{300, true, 0}}) {
    SCOPED_TRACE(c.count);
    Session r;
    app::AppLimits limits;
    limits.stall = std::chrono::seconds(2);
    ASSERT_NO_FATAL_FAILURE(r.build_with_exiftool(limits));
    std::vector<std::string> names;
    for (size_t i = 1; i <= c.count; ++i) names.push_back(fmt::format("IMG_{:04}.JPG", i));
    const fs::path f = r.dir / "Big";
    const auto sidecar_of = [&](const std::string& name) {
      return f / fs::path(name).replace_extension(".xmp");
    };
    if (c.own_sidecars) {
      for (const auto& name : names)
        r.dir.write(fs::relative(sidecar_of(name), r.dir.path()).string(),
                    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                    "xmlns:x='adobe:ns:meta/'><rdf:RDF "
                    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                    "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>"
                    "<rdf:li>own</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF>"
                    "</x:xmpmeta><?xpacket end='w'?>");
    }
    ASSERT_NO_FATAL_FAILURE(r.loupe_on_metadata(f, names));
    app::App& a = *r.w->app;
    app::Project& p = *a.active_project();
    QQuickWindow* lw = a.loupe_window->window();
    std::vector<std::string> shown;
    QObject::connect(r.w->window.get(), &app::AppWindow::status_text_changed, r.w->window.get(),
                     [&] { shown.push_back(r.w->window->status_text().toStdString()); });
    ASSERT_TRUE(wait_for([&] { return a.meta_edit.has_value(); }));
    const int kw = test::app_harness::meta_row_of(a, "keywords");
    ASSERT_GE(kw, 0);
    emit a.loupe_window->meta_chip_add(kw, QStringLiteral("harbour"));
    for (auto& b : p.bundles) b.selected = true;
    emit a.loupe_window->meta_save_all();
    const auto written = [&] {
      size_t n = 0;
      for (const auto& name : names) {
        std::error_code ec;
        if (!fs::exists(sidecar_of(name), ec)) continue;
        if (test::read_file(sidecar_of(name)).find("harbour") != std::string::npos) ++n;
      }
      return n;
    };

    // A message that writes were given up on is answered, so that the test ends.
    std::string given_up;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, qApp, [&] {
      QObject* box = dialogs::current_dialog();
      if (!box || !given_up.empty()) return;
      given_up = box->property("message").toString().toStdString();
      test::app_harness::answer_custom(box, QStringLiteral("Quit anyway"));
    });
    const int code = run_until_quit(
        *r.w,
        [&] {
          if (c.quit_after > 0) {
            ASSERT_TRUE(wait_for([&] { return written() >= c.quit_after; }, 300000));
          }
          EXPECT_LT(written(), c.count);
          lw->requestActivate();
          QTest::keyClick(lw, Qt::Key_Q, Qt::ControlModifier);
          answer.start(100);
        },
        600000);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(given_up, "");
    r.w->exit_steps(nullptr);
    size_t complete = 0;
    std::vector<std::string> incomplete;
    for (const auto& name : names) {
      const fs::path sidecar = sidecar_of(name);
      const std::string text = fs::exists(sidecar) ? test::read_file(sidecar) : "";
      const bool own = !c.own_sidecars || text.find("own") != std::string::npos;
      if (own && text.find("harbour") != std::string::npos) {
        ++complete;
      } else if (incomplete.size() < 5) {
        incomplete.push_back(sidecar.filename().string());
      }
    }
    EXPECT_EQ(complete, c.count) << fmt::format("{}", fmt::join(incomplete, ", "));
    // Where in the status line's texts `part` was first and last seen; `shown.size()` (first)
    // or -1 (last) when never.
    const auto first = [&](const std::string& part) {
      return std::find_if(shown.begin(), shown.end(),
                          [&](const std::string& t) { return t.find(part) != std::string::npos; }) -
             shown.begin();
    };
    const auto last = [&](const std::string& part) {
      auto it = std::find_if(shown.rbegin(), shown.rend(), [&](const std::string& t) {
        return t.find(part) != std::string::npos;
      });
      return it == shown.rend() ? -1 : shown.rend() - it - 1;
    };
    const auto never = static_cast<std::ptrdiff_t>(shown.size());
    EXPECT_LT(first(fmt::format("Saving metadata to {} files…", display_text::thousands(c.count))),
              never);
    EXPECT_LT(first("Saving metadata… "), never) << "the wait said how many writes were left";
    EXPECT_GT(first("Metadata saved to"), last("Saving metadata… "))
        << "nothing was said saved before every write was done";
  }
}

// A transfer that runs until it is cancelled and, once cancelled, until `release` is set.
void hold_transfer(Session& r, std::atomic<bool>& started, std::atomic<bool>& release) {
  r.build([&](startup::Edges& e) {
    e.progress.run = [&](const ingest::IngestRequest&, const auto&, auto,
                         const std::atomic<bool>& cancel, const ingest::run::Sink&) {
      started = true;
      while (!cancel || !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return ingest::IngestSummary{};
    };
  });
}

// A transfer held as `hold_transfer` holds it, started from the Ingest window: its window, shown.
void start_held_transfer(Session& r, std::atomic<bool>& started, std::atomic<bool>& release,
                         QQuickWindow*& transfer) {
  ASSERT_NO_FATAL_FAILURE(hold_transfer(r, started, release));
  r.ingest_to_primary(r.shoot("SHOOT", 2));
  emit r.w->ingest_ui->window().start_ingest();
  ASSERT_TRUE(wait_for([&] { return started.load(); }));
  transfer = r.w->progress_ui->window().window();
  ASSERT_TRUE(transfer && transfer->isVisible());
  ASSERT_FALSE(transfer->close()) << "a running transfer keeps its window";
}

// `quit` ends the event loop while the transfer window refuses to close during its transfer (no
// window is asked to close); a second `quit` while `end_run` waits for the cancelled transfer
// ends that wait: `end_run` returns before the transfer's end is shown, as the run thread ends.
TEST(Wiring, QuitEndsTheLoopDuringATransferAndASecondQuitEndsTheWait) {
  Session r;
  std::atomic<bool> started = false, release = false;
  QQuickWindow* transfer = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_held_transfer(r, started, release, transfer));

  EXPECT_EQ(run_until_quit(*r.w, [&] { r.w->quit(); }), 0);
  EXPECT_TRUE(r.w->progress_ui->running());

  // The second quit comes while end_run waits; the run thread ends only after it, so the end
  // reaches the window only once the wait is over.
  QTimer::singleShot(100, qApp, [&] {
    r.w->quit();
    release = true;
  });
  r.w->end_run();
  EXPECT_TRUE(r.w->progress_ui->running()) << "the wait ended before the transfer's end came";
  ASSERT_TRUE(wait_for([&] { return !r.w->progress_ui->running(); }));
}

// Ctrl+Q pressed in the loupe during an ingest: while the quit waits for the file being copied,
// the loupe says so, and so do the main window's status line and the transfer window, whose
// Cancel button reads "Quitting…" rather than "Cancelling…" (the file being copied is finished
// and kept, not cancelled).
TEST(Wiring, CtrlQInTheLoupeDuringAnIngestSaysTheWaitInTheLoupe) {
  Session r;
  std::atomic<bool> started = false, release = false;
  QQuickWindow* transfer = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_held_transfer(r, started, release, transfer));
  ASSERT_NO_FATAL_FAILURE(r.loupe_on_metadata(r.dir / "photos", {"a.jpg", "b.jpg"}));
  app::App& a = *r.w->app;
  QQuickWindow* lw = a.loupe_window->window();
  lw->requestActivate();
  ASSERT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == lw; }, 5000));
  EXPECT_EQ(run_until_quit(*r.w, [&] { QTest::keyClick(lw, Qt::Key_Q, Qt::ControlModifier); }), 0);
  ASSERT_TRUE(r.w->progress_ui->running());

  // What the windows say while end_run waits, read once it waits; then the transfer ends.
  const std::string wait = "Quitting once the file being copied is finished\u2026";
  std::string loupe, status, hint;
  bool quitting = false, cancelling = false;
  QTimer::singleShot(200, qApp, [&] {
    loupe = a.loupe_window->notice().toStdString();
    status = r.w->window->status_text().toStdString();
    const ingest::IngestProgress& p = r.w->progress_ui->window();
    hint = p.overall_hint().toStdString();
    quitting = p.quitting();
    cancelling = p.cancelling();
    release = true;
  });
  r.w->end_run();
  EXPECT_FALSE(r.w->progress_ui->running());
  EXPECT_EQ(loupe, wait);
  EXPECT_TRUE(status.ends_with("  |  " + wait)) << status;
  EXPECT_EQ(hint, wait);
  EXPECT_TRUE(quitting) << "the Cancel button reads \"Quitting…\"";
  EXPECT_TRUE(cancelling) << "and does nothing more";
}

// The card watches of the Ingest and transfer windows, quick enough for a test: a probe
// unanswered for 1 s tells a card that stopped answering.
void quick_card_watch(startup::Edges& e) {
  system::CardWatch::Options quick;
  quick.limit = std::chrono::seconds(1);
  quick.every = std::chrono::milliseconds(100);
  e.ingest.card_watch = quick;
  e.progress.card_watch = quick;
}

// Calls `disk.answer()` from a thread of its own when `done` has not come true within `limit`:
// a wait on the UI thread for a stalled card then still ends, and the test fails instead of
// hanging. Whether it had to.
struct StallGuard {
  test::PowerCutDisk& disk;
  std::atomic<bool> done = false, fired = false;
  std::thread t;
  StallGuard(test::PowerCutDisk& d, std::chrono::seconds limit) : disk(d) {
    t = std::thread([this, limit] {
      const auto until = std::chrono::steady_clock::now() + limit;
      while (!done && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!done) {
        fired = true;
        disk.answer();
      }
    });
  }
  bool finish() {
    done = true;
    t.join();
    return fired;
  }
  ~StallGuard() {
    if (t.joinable()) finish();
  }
};

// Three tiny photos in DCIM/100TEST on the card `disk`.
void three_photos(test::PowerCutDisk& disk) {
  fs::create_directories(disk.path() / "DCIM/100TEST");
  for (int i = 1; i <= 3; ++i) {
    test::write_tiny_jpeg(disk.path() / fmt::format("DCIM/100TEST/IMG_000{}.JPG", i));
  }
}

// A card that stops answering while Start prepares its ingest: at a file the real ExifTool reads
// for the capture dates (one changed since the window read them, so the preparation reads it
// again), or wholly, before Start is pressed (whether the Primary lies on the card's volume is
// asked by the preparation, not by the window). Start returns at once, the Ingest window says so
// with the card's name, its Cancel makes the window usable again at once, and the plan that the
// preparation makes once the card answers again is dropped (no transfer begins).
TEST(Wiring, AStalledCardsPreparationSaysSoAndIsCancelled) {
  KORVEL_REQUIRE_EXIFTOOL();
  for (const bool whole_card : {false, true}) {
    SCOPED_TRACE(whole_card ? "the whole card, before Start" : "a file ExifTool reads");
    Session r;
    test::PowerCutDisk disk;
    KORVEL_REQUIRE_MOUNT(disk);
    three_photos(disk);
    metadata::ExifToolSlot exiftool;
    metadata::start_exiftool(exiftool, [](std::string) {});
    ASSERT_TRUE(exiftool.get()) << "ExifTool did not start";
    ASSERT_NO_FATAL_FAILURE(r.build([&](startup::Edges& e) {
      quick_card_watch(e);
      e.exiftool = exiftool;
    }));
    r.ingest_to_primary(disk.path());
    ingest::IngestDialog& win = r.w->ingest_ui->window();
    ASSERT_TRUE(wait_for([&] { return !win.busy() && win.photo_count() == 3; }));
    // The window's own reading of the capture dates is over before the card stalls.
    test::pump_until([] { return false; }, 1500);
    EXPECT_FALSE(win.preparing());

    if (whole_card) {
      disk.stall();
    } else {
      test::write_tiny_jpeg(disk.path() / "DCIM/100TEST/IMG_0002.JPG", 24, 16);
      disk.stall_at("DCIM/100TEST/IMG_0002.JPG");
    }
    StallGuard guard(disk, std::chrono::seconds(40));
    emit win.start_ingest();
    EXPECT_FALSE(guard.fired) << "Start waited for the stalled card";
    EXPECT_TRUE(win.busy());
    EXPECT_TRUE(win.preparing()) << "Cancel is offered while the ingest is prepared";
    EXPECT_EQ(win.message().toStdString(), "Preparing disk…");
    EXPECT_TRUE(wait_for(
        [&] {
          return win.message().toStdString() ==
                 "disk is not responding: disconnect it to stop the transfer";
        },
        15000))
        << win.message().toStdString();
    EXPECT_TRUE(win.busy());

    test::LogCapture log;
    emit win.cancel_start();
    EXPECT_FALSE(win.busy());
    EXPECT_FALSE(win.preparing());
    EXPECT_EQ(win.message().toStdString(), "");
    EXPECT_FALSE(guard.finish()) << "the window waited for the stalled card";

    // The card answers again: the preparation ends and its plan goes nowhere.
    disk.answer();
    ASSERT_TRUE(wait_for([&] {
      return r.w->progress_ui->live() ||
             log.text().find("a cancelled preparation ended; its plan is dropped") !=
                 std::string::npos;
    })) << log.text();
    test::pump_until([] { return false; }, 300);
    EXPECT_FALSE(r.w->progress_ui->live()) << "a transfer began from the cancelled preparation";
    EXPECT_EQ(win.message().toStdString(), "");
    EXPECT_FALSE(win.busy());
  }
}

// A Start whose card stalls is cancelled, and Start is pressed again for another card, which stalls
// as well: when the first card answers again its preparation ends and is dropped, with the second
// still being prepared and no transfer begun; once the second card answers, the transfer begins
// with the second card's plan.
TEST(Wiring, ACancelledPreparationThatEndsLaterNeitherEndsTheNextNorStartsItsPlan) {
  Session r;
  test::PowerCutDisk first, second;
  KORVEL_REQUIRE_MOUNT(first);
  KORVEL_REQUIRE_MOUNT(second);
  three_photos(first);
  fs::create_directories(second.path() / "DCIM/100TEST");
  for (int i = 1; i <= 2; ++i) {
    test::write_tiny_jpeg(second.path() / fmt::format("DCIM/100TEST/IMG_100{}.JPG", i));
  }
  ASSERT_NO_FATAL_FAILURE(r.build(quick_card_watch));
  r.ingest_to_primary(first.path());
  ingest::IngestDialog& win = r.w->ingest_ui->window();
  ASSERT_TRUE(wait_for([&] { return !win.busy() && win.photo_count() == 3; }));
  // The window's own reading of the capture dates is over before the card stalls.
  test::pump_until([] { return false; }, 1500);
  first.stall();
  StallGuard first_guard(first, std::chrono::seconds(60));
  emit win.start_ingest();
  ASSERT_TRUE(win.preparing());
  emit win.cancel_start();
  ASSERT_FALSE(win.preparing());

  emit win.drop_on(0, {}, url(second.path()));
  ASSERT_TRUE(wait_for([&] { return !win.busy() && win.photo_count() == 2; }));
  test::pump_until([] { return false; }, 1500);
  second.stall();
  StallGuard second_guard(second, std::chrono::seconds(60));
  emit win.start_ingest();
  ASSERT_TRUE(win.preparing());

  test::LogCapture log;
  first.answer();
  ASSERT_TRUE(wait_for([&] {
    return r.w->progress_ui->live() ||
           log.text().find("a cancelled preparation ended; its plan is dropped") !=
               std::string::npos;
  })) << log.text();
  EXPECT_FALSE(r.w->progress_ui->live()) << "a transfer began from the cancelled preparation";
  EXPECT_TRUE(win.preparing()) << "the cancelled preparation ended the next one";

  second.answer();
  ASSERT_TRUE(wait_for([&] { return r.w->progress_ui->live().has_value(); }, 30000))
      << win.message().toStdString();
  EXPECT_EQ(r.w->progress_ui->live()->names.size(), 2u) << "not the second card's plan";
  EXPECT_FALSE(first_guard.finish());
  EXPECT_FALSE(second_guard.finish());
  ASSERT_TRUE(wait_for([&] { return !r.w->progress_ui->running(); }, 30000));
}

// A card that stops answering while it is copied: the transfer window says so in its footer
// (also after Cancel, which cannot stop a read the card never answers), and Quit ends without
// waiting for the transfer: end_run and the exit steps return while the run is still asleep on
// the card, whose files stay as they are. Once the card answers, the run ends on its own.
TEST(Wiring, AStalledCardWhileCopyingSaysSoAndQuitEndsWithoutIt) {
  Session r;
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  three_photos(disk);
  ASSERT_NO_FATAL_FAILURE(r.build(quick_card_watch));
  const fs::path primary = r.ingest_to_primary(disk.path());
  ingest::IngestDialog& win = r.w->ingest_ui->window();
  ingest::IngestProgress& progress = r.w->progress_ui->window();
  ASSERT_TRUE(wait_for([&] { return !win.busy() && win.photo_count() == 3; }));

  // The copy's first open of the second photo stalls the card.
  disk.stall_at("DCIM/100TEST/IMG_0002.JPG");
  StallGuard late(disk, std::chrono::seconds(90));
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return r.w->progress_ui->running(); })) << win.message().toStdString();
  const std::string stalled = "disk is not responding: disconnect it to stop the transfer";
  ASSERT_TRUE(wait_for([&] { return progress.overall_hint().toStdString() == stalled; }, 15000))
      << progress.overall_hint().toStdString();
  EXPECT_TRUE(progress.source_alert());
  emit progress.cancel();
  EXPECT_TRUE(progress.cancelling());
  test::pump_until([] { return false; }, 700);
  EXPECT_EQ(progress.overall_hint().toStdString(), stalled);

  EXPECT_EQ(run_until_quit(*r.w, [&] { r.w->quit(); }), 0);
  test::LogCapture log;
  {
    StallGuard guard(disk, std::chrono::seconds(30));
    r.w->end_run();
    r.w->exit_steps(nullptr);
    EXPECT_FALSE(guard.finish()) << "Quit waited for the transfer on the stalled card";
  }
  EXPECT_NE(log.text().find("disk is not responding: quitting without waiting for the "
                            "transfer; the card's files stay as they are"),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(fs::exists(r.dir / "cfg/settings.json"));
  EXPECT_TRUE(r.w->progress_ui->running()) << "the run is still asleep on the card";
  EXPECT_FALSE(late.finish());

  disk.answer();
  ASSERT_TRUE(wait_for([&] { return !r.w->progress_ui->running(); }));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(fs::exists(disk.path() / fmt::format("DCIM/100TEST/IMG_000{}.JPG", i)));
  }
  (void)primary;
}

// A card folder whose listing fails (a failing card: EIO, which root's read override does not
// lift) is named before Start (a warning under the preview, a line of the health sheet) and after
// the run, whose result is not complete: the result, the keep-the-card hint, the Log, the CSV
// transfer logs and the program log name it. The other folders are copied.
TEST(Wiring, ACardFolderThatCannotBeReadIsNamedBeforeStartAndInTheResult) {
  Session r;
  r.settings.transfers.log_format = settings::LogFormat::Csv;
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  three_photos(disk);
  fs::create_directories(disk.path() / "DCIM/103LOCK");
  fs::create_directories(disk.path() / "DCIM/104DEEP");
  for (int i = 1; i <= 3; ++i) {
    test::write_tiny_jpeg(disk.path() / fmt::format("DCIM/103LOCK/IMG_010{}.JPG", i));
  }
  test::write_tiny_jpeg(disk.path() / "DCIM/104DEEP/IMG_0201.JPG");
  disk.fail_reads("DCIM/103LOCK");
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(r.build());
  const fs::path primary = r.ingest_to_primary(disk.path());
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();
  ASSERT_TRUE(wait_for([&] { return !win.busy() && win.photo_count() == 4 && ui.quick(0); }))
      << win.photo_count();

  const std::string reason = "Input/output error";
  ASSERT_TRUE(wait_for([&] { return !win.dest_warnings().rows().isEmpty(); }));
  const auto warning = win.dest_warnings().rows().front();
  EXPECT_EQ(warning.title.toStdString() + " " + warning.detail.toStdString(),
            "DCIM/103LOCK can't be read (" + reason + "): its files are not in this ingest");
  emit win.open_health(0);
  ASSERT_TRUE(wait_for([&] { return !win.health_lines().rows().isEmpty(); }));
  const auto line = win.health_lines().rows().front();
  EXPECT_EQ(line.label.toStdString(), "Source");
  EXPECT_EQ(line.value.toStdString(), "DCIM/103LOCK can't be read");
  EXPECT_EQ(line.detail.toStdString(), reason + ": its files are not in this ingest.");
  emit win.close_health();

  ingest::IngestProgress& progress = r.w->progress_ui->window();
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return progress.finished(); }))
      << win.message().toStdString() << " / " << progress.overall_title().toStdString();
  EXPECT_EQ(progress.result_title().toStdString(), "Finished with 1 problem");
  EXPECT_EQ(progress.notice_body().toStdString(),
            "DCIM/103LOCK could not be read: its files were not copied. Everything else was "
            "copied.");
  EXPECT_NE(progress.result_detail().toStdString().find("DCIM/103LOCK can't be read (" + reason +
                                                        "): its files are not in this ingest."),
            std::string::npos)
      << progress.result_detail().toStdString();
  EXPECT_EQ(progress.overall_hint().toStdString(),
            "DCIM/103LOCK could not be read: keep the card until you have checked it.");
  EXPECT_EQ(progress.source_state().toStdString(), "1 folder not read");
  EXPECT_EQ(found(primary, "IMG_0201.JPG").size(), 1u);
  EXPECT_EQ(found(primary, "IMG_0003.JPG").size(), 1u);
  EXPECT_TRUE(found(primary, "IMG_0101.JPG").empty());

  // The program log and both CSV logs (the Primary's and this computer's) name the folder.
  const std::string error = Error::system_text(EIO);
  EXPECT_NE(log.text().find("DCIM/103LOCK could not be read: " + error +
                            "; its files are not in this ingest."),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("(not read: DCIM/103LOCK)"), std::string::npos) << log.text();
  const std::string row =
      fmt::format(",,,,folder not read: {},{}\n", error, (disk.path() / "DCIM/103LOCK").string());
  int logs = 0;
  for (const fs::path& folder : {primary / "Transfer logs", r.dir / "cfg/logs"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.path().extension() != ".csv") continue;
      ++logs;
      std::ifstream in(e.path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(text.find(row), std::string::npos) << e.path() << "\n" << text;
    }
  }
  EXPECT_EQ(logs, 2);
}

// Move on, a card mounted read-only on the Primary's own ext4 volume (a read-only bind mount: the
// same device, as a locked card's volume would be): the Ingest window says before Start that the
// files are copied and stay on the card, and the run copies them, says so once, and never fails
// a file with a cross-device error.
TEST(Wiring, AMoveFromAReadOnlyCardCopiesAndSaysSoOnce) {
  Session r;
  r.settings.transfers.move_same_volume = true;
  // Room for the copies and the 64 MiB margin a copy keeps free.
  test::ImageMount vol(test::ImageMount::Kind::Ext4, r.dir / "vol", "H85VOL", 160);
  KORVEL_REQUIRE_MOUNT(vol);
  const fs::path card = vol.point() / "CARD";
  fs::create_directories(card / "DCIM/100TEST");
  for (int i = 1; i <= 3; ++i) {
    test::write_tiny_jpeg(card / fmt::format("DCIM/100TEST/IMG_000{}.JPG", i));
  }
  test::ReadOnlyBind ro(card);
  KORVEL_REQUIRE_MOUNT(ro);
  ASSERT_NO_FATAL_FAILURE(r.build());
  test::LogCapture log;
  const fs::path primary = r.ingest_to_primary(ro.path(), vol.point());
  ingest::IngestDialog& win = r.w->ingest_ui->window();
  const std::string name = ro.path().filename().string();
  const std::string note = name + " is read-only: files are copied and stay on the card";
  auto shown = [&] {
    for (const auto& row : win.dest_warnings().rows()) {
      if (row.title.toStdString() + " " + row.detail.toStdString() == note) return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_for([&] { return !win.busy() && win.photo_count() == 3 && shown(); }))
      << win.photo_count() << " " << win.dest_warnings().rows().size() << " "
      << (win.dest_warnings().rows().isEmpty()
              ? std::string()
              : win.dest_warnings().rows().front().title.toStdString());

  ingest::IngestProgress& progress = r.w->progress_ui->window();
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return progress.finished(); }))
      << win.message().toStdString() << " / " << progress.overall_title().toStdString();
  EXPECT_EQ(progress.result_title().toStdString(), "Transfer complete");
  EXPECT_NE(progress.result_detail().toStdString().find(note + "."), std::string::npos)
      << progress.result_detail().toStdString();
  EXPECT_EQ(progress.notice_body().toStdString(), "Every file is on Primary.");
  for (int i = 1; i <= 3; ++i) {
    const std::string file = fmt::format("IMG_000{}.JPG", i);
    EXPECT_EQ(found(primary, file).size(), 1u) << file;
    EXPECT_TRUE(fs::exists(card / "DCIM/100TEST" / file)) << file;
  }
  const std::string text = log.text();
  EXPECT_EQ(text.find("Invalid cross-device link"), std::string::npos) << text;
  size_t said = 0;
  for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) ++said;
  EXPECT_EQ(said, 1u) << text;
}

// A held Ctrl+Q repeats. Its first press in the transfer window ends the event loop (the main
// window hides); the repeats that come while end_run waits for the cancelled transfer do not end
// that wait: the transfer's end is shown before end_run returns.
TEST(Wiring, AHeldCtrlQDoesNotEndTheWaitForACancelledTransfer) {
  Session r;
  std::atomic<bool> started = false, release = false;
  QQuickWindow* win = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_held_transfer(r, started, release, win));
  win->requestActivate();
  ASSERT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == win; }, 5000));
  EXPECT_EQ(run_until_quit(*r.w, [&] { QTest::keyClick(win, Qt::Key_Q, Qt::ControlModifier); }), 0);
  ASSERT_TRUE(r.w->progress_ui->running());

  // The key's repeats, as the window system sends them while it is held, during the wait.
  std::atomic<int> repeats = 0;
  QTimer repeat;
  repeat.setInterval(20);
  QObject::connect(&repeat, &QTimer::timeout, [&] {
    if (repeats >= 5) return;
    qt_handleKeyEvent(win, QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, {}, true);
    qt_handleKeyEvent(win, QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier, {}, true);
    ++repeats;
  });
  repeat.start();
  // The transfer ends once the repeats were sent (or after 3 s, when the wait ended early and no
  // more come).
  std::thread releaser([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (repeats < 5 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  r.w->end_run();
  releaser.join();
  repeat.stop();
  EXPECT_EQ(repeats, 5);
  EXPECT_FALSE(r.w->progress_ui->running()) << "a repeat ended the wait";
}

// Ctrl+Q quits from every window of the program: the Ingest window (also with its Transfer
// options sheet open), the transfer window, Preferences (also from a message box over it), About,
// the licences window and the main window; closing the main window with its close box while
// Preferences is open quits too.
TEST(Wiring, CtrlQFromEveryWindowAndTheMainWindowsCloseBoxQuit) {
  // The key goes to the window that has the focus, as the user's key does: not the main window,
  // whose menu has its own shortcut.
  const auto key = [](QWindow* w) {
    return [w] {
      w->requestActivate();
      EXPECT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == w; }));
      QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    };
  };
  struct Case {
    const char* name;
    std::function<QWindow*(startup::Wiring&)> open;  // opens the window, returns it
    bool close_main = false;
  };
  const std::vector<Case> cases = {
      {"Ingest",
       [](startup::Wiring& w) -> QWindow* {
         w.ingest_ui->open();
         return w.ingest_ui->window().window();
       }},
      {"Ingest with Transfer options open",
       [](startup::Wiring& w) -> QWindow* {
         w.ingest_ui->open();
         emit w.ingest_ui->window().open_options();
         EXPECT_TRUE(w.ingest_ui->window().options_open());
         return w.ingest_ui->window().window();
       }},
      {"transfer",
       [](startup::Wiring& w) -> QWindow* {
         QWindow* t = w.progress_ui->window().window();
         t->show();
         return t;
       }},
      {"Preferences",
       [](startup::Wiring& w) -> QWindow* {
         w.windows->prefs->open(0);
         return w.windows->prefs_dialog->window();
       }},
      {"About",
       [](startup::Wiring& w) -> QWindow* {
         w.windows->about->open();
         return w.windows->about_dialog->window();
       }},
      {"licences",
       [](startup::Wiring& w) -> QWindow* {
         w.windows->about->open_licences();
         return w.windows->licences_window->window();
       }},
      {"a message box over Preferences",
       [](startup::Wiring& w) -> QWindow* {
         w.windows->prefs->open(0);
         return qobject_cast<QWindow*>(dialogs::inform(w.windows->prefs_dialog->window(),
                                                       dialogs::Level::Warning, "Title", "Message",
                                                       "OK", [] {}));
       }},
      {"main", [](startup::Wiring& w) -> QWindow* { return w.window->window(); }},
      {"main window's close box with Preferences open",
       [](startup::Wiring& w) -> QWindow* {
         w.windows->prefs->open(0);
         return w.window->window();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session r;
    ASSERT_NO_FATAL_FAILURE(r.build());
    QWindow* win = c.open(*r.w);
    ASSERT_TRUE(win);
    test::LogCapture log;
    const int code = run_until_quit(*r.w, [&] {
      if (!c.close_main) return key(win)();
      EXPECT_TRUE(r.w->windows->prefs_dialog->window()->isVisible());
      win->close();
    });
    EXPECT_EQ(code, 0);
    // The program log says who asked.
    // The main window's own Ctrl+Q is its menu's File › Quit.
    const std::string asked = c.close_main ? "quit requested: the main window was closed"
                              : win == r.w->window->window()
                                  ? "quit requested: File \u203a Quit"
                                  : "quit requested: Ctrl+Q in " + win->title().toStdString();
    EXPECT_NE(log.text().find(asked), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("the event loop ended without a quit request"), std::string::npos);
    r.w->end_run();
    r.w->exit_steps(nullptr);
    EXPECT_TRUE(fs::exists(r.dir / "cfg/settings.json")) << "the exit steps ran";
  }
}

// A cache location whose drive is not there, where drives are mounted and nothing is: below /mnt,
// straight under /media, below another user's folder of /media (an empty mount point in it) or a
// made-up one. The running caches are in the default location, nothing is made at the chosen one,
// and the Files and cache page says where the thumbnails are; with the location in use it says
// nothing.
TEST(Wiring, TheFilesAndCachePageSaysWhereTheThumbnailsAreWhileTheCachesDriveIsAway) {
  test::TempDir home;
  const char* before = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
  const int pid = ::getpid();
  const fs::path someone = fs::path("/media") / fmt::format("korvel-someone-{}", pid);
  struct Case {
    fs::path away;       // the drive's mount point
    fs::path left = {};  // a folder left there: another user's, with an empty mount point in it
  };
  const Case cases[] = {
      {fs::path("/mnt") / fmt::format("korvel-wiring-test-{}", pid)},
      {fs::path("/media") / fmt::format("KORVEL-{}", pid)},
      {someone / "CACHE", someone / "CACHE"},
      {fs::path("/media") / fmt::format("korvel-made-up-{}", pid) / "CACHE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.away.string());
    if (!c.left.empty()) {
      ASSERT_TRUE(fs::create_directories(c.left));
    }
    {
      Session r;
      r.settings.cache.location = c.away / "Korvel cache";
      ASSERT_NO_FATAL_FAILURE(r.build());
      EXPECT_EQ(r.w->app->thumbs_dir, home / "Korvel" / "thumbs");
      emit r.w->window->open_preferences(6);
      prefs::PreferencesDialog& dialog = *r.w->windows->prefs_dialog;
      EXPECT_EQ(dialog.cache_location_note().toStdString(),
                "The cache folder's drive is not there: thumbnails are kept in " +
                    (home / "Korvel" / "thumbs").string() + " until it is back.");
      EXPECT_EQ(dialog.cache_location().toStdString(), (c.away / "Korvel cache").string());
      dialog.window()->hide();
    }
    EXPECT_FALSE(fs::exists(c.away / "Korvel cache"));
    if (c.left.empty()) {
      EXPECT_FALSE(fs::exists(c.away));
    } else {
      EXPECT_TRUE(fs::is_empty(c.left));
      fs::remove_all(someone);
    }
  }
  {
    Session r;
    ASSERT_NO_FATAL_FAILURE(r.build());
    emit r.w->window->open_preferences(6);
    EXPECT_EQ(r.w->windows->prefs_dialog->cache_location_note(), QString());
    r.w->windows->prefs_dialog->window()->hide();
  }
  if (saved) {
    ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

// A sparse file of `size` bytes in `dir`, last written `age` ago.
void plant(const fs::path& dir, const std::string& name, uintmax_t size, std::chrono::seconds age) {
  fs::create_directories(dir);
  std::ofstream(dir / name).close();
  fs::resize_file(dir / name, size);
  fs::last_write_time(dir / name, fs::file_time_type::clock::now() - age);
}
// The Files and cache page's limits reach the running caches on Apply: the thumbnail cache then
// prunes to the smaller budget and the shorter expiry, and the sort cache has the new maximum age.
TEST(Wiring, AppliedCacheLimitsAreWhatTheCachesUseFromThenOn) {
  using namespace std::chrono_literals;
  constexpr uintmax_t MiB = 1 << 20;
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  const fs::path thumbs = r.w->app->thumbs_dir;
  const std::string old = "0000000000000004.jpg", e1 = "0000000000000001.jpg",
                    e2 = "0000000000000002.peaks", e3 = "0000000000000003.jpg";
  plant(thumbs, old, 10, 3 * 86400s);
  plant(thumbs, e1, 60 * MiB, 300s);
  plant(thumbs, e2, 30 * MiB, 200s);
  plant(thumbs, e3, 20 * MiB, 100s);
  EXPECT_EQ(r.w->app->thumb_cache->prune(), (media::CacheReport{0, 0}));

  emit r.w->window->open_preferences(6);
  prefs::PreferencesDialog& dialog = *r.w->windows->prefs_dialog;
  dialog.set_cache_size_mb(QStringLiteral("100"));
  dialog.set_cache_reserve_mb(QStringLiteral("150"));
  dialog.set_cache_expire(true);
  dialog.set_cache_expire_days(QStringLiteral("2"));
  dialog.set_sort_expire(true);
  dialog.set_sort_expire_days(QStringLiteral("3"));
  emit dialog.changed();
  emit dialog.apply();
  dialog.window()->hide();

  EXPECT_EQ(r.w->app->thumb_cache->limits(),
            (media::CacheLimits{100 * MiB, 150 * MiB, std::chrono::seconds(2 * 86400)}));
  EXPECT_EQ(r.w->app->sort_cache->expiry(), 3u * 86400);
  EXPECT_EQ(r.w->app->thumb_cache->prune(), (media::CacheReport{2, 60 * MiB + 10}));
  EXPECT_EQ(test::names_in(thumbs), (std::set<std::string>{e2, e3}));

  // Expiry off: no maximum age for either cache.
  emit r.w->window->open_preferences(6);
  dialog.set_cache_expire(false);
  dialog.set_sort_expire(false);
  emit dialog.changed();
  emit dialog.apply();
  dialog.window()->hide();
  EXPECT_EQ(r.w->app->thumb_cache->limits().expiry, std::nullopt);
  EXPECT_EQ(r.w->app->sort_cache->expiry(), 0u);
}

// "Empty cache on exit": with it on, the thumbnails the open folder put in the disk cache are gone
// after Quit, the log says how many went, and a thumbnail a worker still makes afterwards is not
// stored again; with it off they stay.
TEST(Wiring, EmptyCacheOnExitEmptiesTheThumbnailCacheAtQuit) {
  struct Case {
    bool empty_on_exit;
    size_t left;
    bool logged;
  };
  for (const Case c : {Case{true, 0, true}, Case{false, 3, false}}) {
    SCOPED_TRACE(c.empty_on_exit ? "on" : "off");
    Session r;
    ASSERT_NO_FATAL_FAILURE(r.build());
    emit r.w->window->open_preferences(6);
    prefs::PreferencesDialog& dialog = *r.w->windows->prefs_dialog;
    dialog.set_cache_empty_on_exit(c.empty_on_exit);
    emit dialog.changed();
    emit dialog.apply();
    dialog.window()->hide();
    EXPECT_EQ(r.settings.cache.empty_on_exit, c.empty_on_exit);

    const fs::path folder = r.dir / "photos";
    fs::create_directories(folder);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) test::write_tiny_jpeg(folder / name);
    r.w->window->window()->show();
    r.w->app->open_project(folder, false);
    const fs::path thumbs = r.w->app->thumbs_dir;
    ASSERT_TRUE(wait_for([&] { return media::ThumbCache::entries(thumbs).size() == 3; }));

    test::LogCapture log;
    QWindow* win = r.w->window->window();
    EXPECT_EQ(run_until_quit(*r.w,
                             [&] {
                               win->requestActivate();
                               EXPECT_TRUE(
                                   wait_for([&] { return QGuiApplication::focusWindow() == win; }));
                               QTest::keyClick(win, Qt::Key_Q, Qt::ControlModifier);
                             }),
              0);
    r.w->end_run();
    r.w->exit_steps(nullptr);
    EXPECT_EQ(media::ThumbCache::entries(thumbs).size(), c.left);
    EXPECT_EQ(log.text().find("thumbnail cache emptied on exit: 3 files") != std::string::npos,
              c.logged)
        << log.text();
    // A thumbnail job that a worker finishes after the exit steps puts nothing back.
    app::App& a = *r.w->app;
    sheet::ThumbJob late;
    late.path = folder / "a.jpg";
    ASSERT_TRUE(sheet::process(late, late.generation, {a.thumb_cache, a.colours, a.exiftool}));
    EXPECT_EQ(media::ThumbCache::entries(thumbs).size(), c.left);
  }
}

// A changed colour setting applied while the loupe is open: the loupe lets go of the pictures in
// the old colours at once (its filmstrip's thumbnails and its picture) and asks for its picture
// again, which comes back in the new conversion.
TEST(Wiring, AppliedColourSettingsShowTheLoupesPictureAgain) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  ASSERT_NO_FATAL_FAILURE(r.loupe_on_metadata(r.dir / "photos", {"a.jpg", "b.jpg"}));
  app::App& a = *r.w->app;
  app::LoupeWindow& lw = *a.loupe_window;
  const app::Project& p = *a.active_project();
  const app::PreviewKey key{p.id, p.order[0], p.bundles[p.order[0]].orientation};
  const auto shown = [&] {
    auto it = a.preview_cache.find(key);
    return it != a.preview_cache.end() && !lw.preview().isNull() &&
           lw.preview() == it->second.image;
  };
  const auto strip_has_thumbnail = [&] {
    const auto cells = lw.strip_cells().rows();
    return !cells.isEmpty() && cells.front().has_thumbnail;
  };
  ASSERT_TRUE(wait_for([&] { return shown() && strip_has_thumbnail(); }));

  emit r.w->window->open_preferences(7);
  prefs::PreferencesDialog& dialog = *r.w->windows->prefs_dialog;
  dialog.set_manage_previews(!r.settings.color.manage_previews);
  emit dialog.changed();
  emit dialog.apply();
  dialog.window()->hide();
  EXPECT_TRUE(a.preview_cache.empty());
  EXPECT_TRUE(lw.preview().isNull()) << "the picture in the old colours is still shown";
  EXPECT_FALSE(strip_has_thumbnail()) << "the strip keeps its thumbnails in the old colours";

  // Asked for again, the picture comes back and is shown.
  EXPECT_TRUE(wait_for([&] { return shown() && strip_has_thumbnail(); }));
}

// A window asked for again while it is open behind another comes to the front with the focus:
// Preferences, About, the loupe asked for another item, and the transfer window when a second
// transfer starts in it.
TEST(Wiring, AWindowAskedForAgainComesForward) {
  Session r;
  std::atomic<int> runs = 0;
  ASSERT_NO_FATAL_FAILURE(r.build([&](startup::Edges& e) {
    e.progress.run = [&](const ingest::IngestRequest&, const auto&, auto, const std::atomic<bool>&,
                         const ingest::run::Sink&) {
      ++runs;
      return ingest::IngestSummary{};
    };
  }));
  QWindow* main = r.w->window->window();
  main->show();
  const auto comes_forward = [&](QWindow* w, const std::function<void()>& ask) {
    ask();
    ASSERT_TRUE(w->isVisible());
    main->requestActivate();
    ASSERT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == main; }));
    ask();
    EXPECT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == w; }));
  };
  {
    SCOPED_TRACE("Preferences");
    comes_forward(r.w->windows->prefs_dialog->window(), [&] { r.w->windows->prefs->open(0); });
  }
  {
    SCOPED_TRACE("About");
    comes_forward(r.w->windows->about_dialog->window(), [&] { r.w->windows->about->open(); });
  }
  {
    SCOPED_TRACE("loupe, another item");
    r.w->app->open_project(r.shoot("DAY", 2) / "DCIM/100TEST", false);
    ASSERT_TRUE(wait_for([&] {
      const app::Project* p = r.w->app->active_project();
      return p && !p->loading && p->order.size() == 2;
    }));
    int item = 0;
    r.w->app->open_loupe(item++);
    ASSERT_TRUE(r.w->app->loupe_window);
    comes_forward(r.w->app->loupe_window->window(), [&] { r.w->app->open_loupe(item++ % 2); });
  }
  {
    SCOPED_TRACE("transfer");
    const fs::path source = r.shoot("SHOOT", 2);
    comes_forward(r.w->progress_ui->window().window(), [&] {
      const int before = runs;
      r.ingest_to_primary(source);
      emit r.w->ingest_ui->window().start_ingest();
      ASSERT_TRUE(wait_for([&] { return runs > before && !r.w->progress_ui->running(); }));
    });
  }
}

// A window that stays hidden when it is shown (the window system or the window refusing it) is
// logged as that window's failure to show, the same way for every window that is asked for.
TEST(Wiring, AWindowThatStaysHiddenSaysSoInTheLog) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  startup::Wiring& w = *r.w;
  struct Case {
    const char* said;
    std::function<QWindow*()> window;
    std::function<void()> ask;
  };
  const Case cases[] = {
      {"cannot show the Ingest window: the window stayed hidden",
       [&] { return w.ingest_ui->window().window(); }, [&] { w.ingest_ui->open(); }},
      {"cannot show template dialog: the window stayed hidden",
       [&] { return w.ingest_ui->template_window()->window(); },
       [&] { emit w.ingest_ui->window().edit_template(); }},
      {"cannot show the preferences dialog: the window stayed hidden",
       [&] { return w.windows->prefs_dialog->window(); }, [&] { w.windows->prefs->open(0); }},
      {"cannot show the About dialog: the window stayed hidden",
       [&] { return w.windows->about_dialog->window(); }, [&] { w.windows->about->open(); }},
      {"cannot show the Licences window: the window stayed hidden",
       [&] { return w.windows->licences_window->window(); },
       [&] { w.windows->about->open_licences(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    QWindow* win = c.window();
    ASSERT_TRUE(win);
    // Hidden again as soon as it is shown.
    const auto refuse = QObject::connect(win, &QWindow::visibleChanged, win, [win](bool shown) {
      if (shown) win->hide();
    });
    test::LogCapture log;
    c.ask();
    EXPECT_FALSE(win->isVisible());
    EXPECT_NE(log.text().find(c.said), std::string::npos) << log.text();
    QObject::disconnect(refuse);
    // Shown, it says nothing.
    test::LogCapture shown;
    c.ask();
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(shown.text().find("cannot show"), std::string::npos) << shown.text();
    win->hide();
  }
}

// Video switched off in Transfer options and a "{project}" folder template set in the Folders
// sheet: Start copies only the photos, into the project's folder; the window opened again shows
// video on (the options live from one opening of the window to its closing).
TEST(Wiring, VideoOffAndAProjectFolderTemplateCopyOnlyThePhotosThere) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  const fs::path src = r.shoot("CARD", 2);
  r.dir.write("CARD/DCIM/100TEST/MVI_0003.MOV", std::string(9000, 'v'));
  const fs::path primary = r.dir / "Primary";
  fs::create_directories(primary);
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();
  ui.open();
  emit win.drop_on(0, {}, url(src));
  emit win.drop_on(1, {}, url(primary));
  ASSERT_TRUE(wait_for([&] { return win.photo_count() == 2 && win.video_count() == 1; }));

  emit win.open_options();
  ASSERT_TRUE(win.options_open());
  ASSERT_TRUE(win.video_on());
  win.set_video_on(false);  // the view writes the option, then reports it
  emit win.options_changed();
  emit win.close_options(true);

  emit win.open_folders(0);
  ASSERT_TRUE(win.folders_open());
  auto t = win.folders_template();
  t.folder = QStringLiteral("{project}");
  t.folder_choice = 0;
  win.set_folders_template(t);
  emit win.close_folders(true);
  win.set_project(QStringLiteral("Harbour"));
  emit win.project_edited();

  ingest::IngestProgress& progress = r.w->progress_ui->window();
  ASSERT_TRUE(wait_for([&] { return !win.busy(); }));
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return progress.finished(); })) << win.message().toStdString();
  EXPECT_EQ(found(primary / "Harbour", "IMG_0001.JPG").size(), 1u);
  EXPECT_EQ(found(primary / "Harbour", "IMG_0002.JPG").size(), 1u);
  EXPECT_EQ(found(primary, "MVI_0003.MOV").size(), 0u) << "video was off";

  emit win.close_request();
  ui.open();
  EXPECT_TRUE(win.video_on());
}

// A card with the Sony video layout and JPEGs in a DCIM folder that is not DCF-named (as a phone
// or a copy leaves them): the Ingest window counts the photos and Start copies them with the
// clips, also when the clip folder is empty.
TEST(Wiring, ASonyVideoCardCopiesThePhotosOfItsDcimToo) {
  struct Case {
    const char* name;
    bool clip;
  };
  for (const Case& c : {Case{"clips and photos", true}, Case{"an empty clip folder", false}}) {
    SCOPED_TRACE(c.name);
    Session r;
    ASSERT_NO_FATAL_FAILURE(r.build());
    r.dir.write("CARD/DCIM/100/DSC00001.JPG", std::string(4000, 'p'));
    r.dir.write("CARD/DCIM/100/DSC00002.JPG", std::string(5000, 'q'));
    fs::create_directories(r.dir / "CARD/PRIVATE/M4ROOT/CLIP");
    if (c.clip) r.dir.write("CARD/PRIVATE/M4ROOT/CLIP/C0001.MP4", std::string(9000, 'v'));
    const fs::path primary = r.ingest_to_primary(r.dir / "CARD");
    ingest::IngestDialog& win = r.w->ingest_ui->window();
    const int clips = c.clip ? 1 : 0;
    ASSERT_TRUE(wait_for([&] { return win.photo_count() == 2 && win.video_count() == clips; }))
        << win.photo_count() << " photos, " << win.video_count() << " clips";

    ingest::IngestProgress& progress = r.w->progress_ui->window();
    ASSERT_TRUE(wait_for([&] { return !win.busy(); }));
    emit win.start_ingest();
    ASSERT_TRUE(wait_for([&] { return progress.finished(); })) << win.message().toStdString();
    EXPECT_EQ(found(primary, "DSC00001.JPG").size(), 1u);
    EXPECT_EQ(found(primary, "DSC00002.JPG").size(), 1u);
    EXPECT_EQ(found(primary, "C0001.MP4").size(), static_cast<size_t>(clips));
  }
}

// The metadata template edited from the Ingest window and applied at Start reaches the XMP
// sidecars of the copies, as the real ExifTool reads them back.
TEST(Wiring, TheTemplateEditedInTheIngestWindowFillsTheSidecarsOfTheCopies) {
  KORVEL_REQUIRE_TOOLS("exiftool");
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build_with_exiftool());
  const fs::path src = r.shoot("CARD", 1);
  const fs::path primary = r.dir / "Primary", backup = r.dir / "Backup";
  fs::create_directories(primary);
  fs::create_directories(backup);
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();
  ui.open();
  emit win.drop_on(0, {}, url(src));
  emit win.drop_on(1, {}, url(primary));
  emit win.drop_on(2, {}, url(backup));

  emit win.edit_template();
  ingest::TemplateDialog* editor = ui.template_window();
  ASSERT_TRUE(editor && editor->window()->isVisible());
  editor->set_value(0, QStringLiteral("Ana Reyes"));  // Creator
  emit editor->save();
  win.set_apply_template(true);
  emit win.options_changed();

  ingest::IngestProgress& progress = r.w->progress_ui->window();
  ASSERT_TRUE(wait_for([&] { return win.photo_count() == 1 && !win.busy(); }));
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return progress.finished(); })) << win.message().toStdString();
  for (const fs::path& dest : std::vector<fs::path>{primary, backup}) {
    const auto sidecars = found(dest, "IMG_0001.xmp");
    ASSERT_EQ(sidecars.size(), 1u) << dest;
    const auto read =
        test::run_capture({"exiftool", "-s3", "-XMP-dc:Creator", sidecars[0].string()});
    EXPECT_EQ(read.out, "Ana Reyes\n") << dest;
  }
}

// An hour of shift entered in the Shift times sheet moves a photo taken at 23:30 on the last day
// of May into June: its folder is named after the shifted date and its sidecar holds that date.
TEST(Wiring, AnHourOfShiftMovesTheFoldersAndTheSidecarDates) {
  KORVEL_REQUIRE_TOOLS("exiftool", "convert");
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build_with_exiftool());
  const fs::path photo = r.dir / "CARD/DCIM/100TEST/IMG_0001.JPG";
  fs::create_directories(photo.parent_path());
  ASSERT_TRUE(test::run_tool({"convert", "-size", "64x48", "xc:gray", photo.string()}));
  ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original",
                              "-DateTimeOriginal=2024:05:31 23:30:00", "-Make=Canon",
                              "-Model=Canon EOS R5", "-SerialNumber=123", photo.string()}));
  const fs::path primary = r.ingest_to_primary(r.dir / "CARD");
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();

  ASSERT_TRUE(wait_for([&] {
    if (!win.shift_open()) emit win.open_shift();
    return win.shift_open();
  })) << win.message().toStdString();
  ASSERT_GE(win.shift_rows().rows().size(), 1);
  emit win.shift_edited(0, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"));
  emit win.close_shift(true);

  ingest::IngestProgress& progress = r.w->progress_ui->window();
  ASSERT_TRUE(wait_for([&] { return !win.busy(); }));
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return progress.finished(); })) << win.message().toStdString();
  const auto copies = found(primary, "IMG_0001.JPG");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].string().find("2024/06"), std::string::npos) << copies[0];
  const auto sidecars = found(primary, "IMG_0001.xmp");
  ASSERT_EQ(sidecars.size(), 1u);
  const auto read =
      test::run_capture({"exiftool", "-s3", "-XMP-exif:DateTimeOriginal", sidecars[0].string()});
  EXPECT_EQ(read.out.substr(0, 19), "2024:06:01 00:30:00") << read.out;
}

// The loupe's Info of a clip with a start timecode and of a 48 kHz recording, made by FFmpeg and
// opened as a contact sheet through the main window's controller of the wiring.
TEST(Wiring, TheLoupeShowsAClipsTimecodeAndARecordingsSampleRate) {
  KORVEL_REQUIRE_TOOLS("ffmpeg", "exiftool");
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build_with_exiftool());
  const fs::path folder = r.dir / "Day";
  fs::create_directories(folder);
  ASSERT_TRUE(
      test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-pix_fmt",
                    "yuv420p", "-timecode", "01:00:00:00", (folder / "A001.MOV").string()}));
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                            (folder / "SOUND.WAV").string()}));
  r.w->app->open_project(folder, false);
  ASSERT_TRUE(wait_for([&] {
    const app::Project* p = r.w->app->active_project();
    return p && !p->loading && p->order.size() == 2;
  }));
  const auto info = [&](const QString& section, const QString& label) {
    auto* sections = static_cast<bridge::ListModel<bridge::InfoSection>*>(
        r.w->app->loupe_window->info_sections_model());
    for (const auto& s : sections->rows()) {
      if (s.title != section) continue;
      for (const auto& row : s.rows->rows())
        if (row.label == label) return row.value.toStdString();
    }
    return std::string();
  };
  std::map<std::string, std::string> seen;
  for (int i = 0; i < 2; ++i) {
    r.w->app->open_loupe(i);
    ASSERT_TRUE(r.w->app->loupe_window);
    wait_for([&] {
      return (info("Clip", "Start timecode").starts_with("01:") ||
              info("Format", "Sample rate").find("48") != std::string::npos);
    });
    if (auto tc = info("Clip", "Start timecode"); !tc.empty()) seen["timecode"] = tc;
    if (auto rate = info("Format", "Sample rate"); !rate.empty()) seen["rate"] = rate;
  }
  EXPECT_EQ(seen["timecode"], "01:00:00:00");
  EXPECT_NE(seen["rate"].find("48"), std::string::npos) << seen["rate"];
}

// The Description of the loupe's Metadata tab focused by a click, then the photo left by Next, by
// a strip click, and (on the next photo) a click on the stage: each time the keys go back
// to the window, so "2" and "4" rate the photos and no Description is written, as the real
// ExifTool reads the sidecars back.
TEST(Wiring, RatingKeysAfterLeavingTheDescriptionFieldRateThePhotos) {
  KORVEL_REQUIRE_TOOLS("exiftool");
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build_with_exiftool());
  const fs::path f = r.dir / "Walk";
  ASSERT_NO_FATAL_FAILURE(r.loupe_on_metadata(f, {"A.JPG", "B.JPG", "C.JPG", "D.JPG", "E.JPG"}));
  app::App& a = *r.w->app;
  app::Project& p = *a.active_project();
  app::LoupeWindow& loupe = *a.loupe_window;
  QQuickWindow* lw = loupe.window();
  const int desc = test::app_harness::meta_row_of(a, "description");
  ASSERT_GE(desc, 0);
  auto* keys = qobject_cast<QQuickItem*>(test::find_object(lw->contentItem(), "key_handler"));
  ASSERT_TRUE(keys);
  const auto item = [&](const char* name) {
    return qobject_cast<QQuickItem*>(test::find_object(lw->contentItem(), name));
  };
  const auto focus_description = [&] {
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(wait_for([&] { return (editor = test::app_harness::editor_of(lw, desc)); }));
    test::app_harness::click(lw, editor);
    QQuickItem* focused = lw->activeFocusItem();
    while (focused && focused != editor) focused = focused->parentItem();
    ASSERT_TRUE(focused) << "the click focuses the Description";
  };
  const auto stage_click = [&] {
    QQuickItem* stage = item("stage");
    ASSERT_TRUE(stage);
    QTest::mouseClick(lw, Qt::LeftButton, {}, stage->mapToScene(QPointF(4, 4)).toPoint());
  };

  struct Step {
    const char* how;
    std::function<void()> leave;
    int shown;  // the position shown after `leave`
    char key;
  };
  const Step steps[] = {
      {"Next", [&] { test::app_harness::click(lw, item("next")); }, 1, '2'},
      {"strip click", [&] { test::app_harness::click(lw, item("strip_cell_2")); }, 2, '2'},
      {"stage click on the next photo",
       [&] {
         test::app_harness::click(lw, item("next"));
         ASSERT_TRUE(wait_for([&] { return loupe.current_index() == 3; }));
         ASSERT_NO_FATAL_FAILURE(focus_description());
         stage_click();
       },
       3, '4'},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.how);
    ASSERT_NO_FATAL_FAILURE(focus_description());
    s.leave();
    ASSERT_TRUE(wait_for([&] { return loupe.current_index() == s.shown; }));
    EXPECT_EQ(lw->activeFocusItem(), keys);
    QTest::keyClick(lw, s.key);
    EXPECT_EQ(p.bundles[p.order[static_cast<size_t>(s.shown)]].rating, s.key - '0');
  }
  // Moving on (→, now to the window) saves the item left, with whatever its fields hold.
  QTest::keyClick(lw, Qt::Key_Right);
  ASSERT_TRUE(wait_for([&] { return loupe.current_index() == 4; }));
  a.close_loupe(true);

  ASSERT_TRUE(a.xmp->flush_for(std::chrono::seconds(20)));
  const auto read = [](const fs::path& file, const char* tag) {
    return test::run_capture({"exiftool", "-s3", tag, file.string()}).out;
  };
  const std::pair<const char*, const char*> rated[] = {{"B", "2\n"}, {"C", "2\n"}, {"D", "4\n"}};
  for (const auto& [name, rating] : rated) {
    const fs::path sidecar = f / (std::string(name) + ".xmp");
    EXPECT_EQ(read(sidecar, "-XMP-xmp:Rating"), rating) << name;
    EXPECT_EQ(read(sidecar, "-XMP-dc:Description"), "") << name;
  }
}

// Text that comes into the loupe's Description without a typed character is saved all the same:
// an input method's commit, the paste key and a paste from a menu, each on its own photo, as the
// real ExifTool reads the sidecars back.
TEST(Wiring, DescriptionTextFromAnInputMethodOrAPasteIsSaved) {
  KORVEL_REQUIRE_TOOLS("exiftool");
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build_with_exiftool());
  const fs::path f = r.dir / "Walk";
  ASSERT_NO_FATAL_FAILURE(r.loupe_on_metadata(f, {"A.JPG", "B.JPG", "C.JPG", "D.JPG"}));
  app::App& a = *r.w->app;
  app::LoupeWindow& loupe = *a.loupe_window;
  QQuickWindow* lw = loupe.window();
  const int desc = test::app_harness::meta_row_of(a, "description");
  ASSERT_GE(desc, 0);
  QQuickItem* next = qobject_cast<QQuickItem*>(test::find_object(lw->contentItem(), "next"));
  ASSERT_TRUE(next);
  // The focused text input inside the Description, after a click on it.
  const auto focus_description = [&]() -> QQuickItem* {
    QQuickItem* editor = nullptr;
    if (!wait_for([&] { return (editor = test::app_harness::editor_of(lw, desc)); }))
      return nullptr;
    test::app_harness::click(lw, editor);
    QQuickItem* focused = lw->activeFocusItem();
    for (QQuickItem* up = focused; up; up = up->parentItem()) {
      if (up == editor) return focused;
    }
    return nullptr;
  };
  struct Way {
    const char* how;
    std::function<void(QQuickItem*)> enter;
    const char* saved;
  };
  const Way ways[] = {
      {"an input method's commit",
       [&](QQuickItem* input) {
         QInputMethodEvent preedit(QStringLiteral("Caf\u00e9"), {});
         QCoreApplication::sendEvent(input, &preedit);
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("Caf\u00e9"));
         QCoreApplication::sendEvent(input, &commit);
       },
       "Caf\u00e9\n"},
      {"Ctrl+V",
       [&](QQuickItem*) {
         QGuiApplication::clipboard()->setText(QStringLiteral("Pasted"));
         QTest::keyClick(lw, Qt::Key_V, Qt::ControlModifier);
       },
       "Pasted\n"},
      {"a paste from a menu",
       [&](QQuickItem* input) {
         QGuiApplication::clipboard()->setText(QStringLiteral("From the menu"));
         ASSERT_TRUE(QMetaObject::invokeMethod(input, "paste"));
       },
       "From the menu\n"},
  };
  for (size_t i = 0; i < std::size(ways); ++i) {
    SCOPED_TRACE(ways[i].how);
    ASSERT_TRUE(wait_for([&] { return loupe.current_index() == static_cast<int>(i); }));
    QQuickItem* input = focus_description();
    ASSERT_TRUE(input) << "the click focuses the Description";
    ASSERT_NO_FATAL_FAILURE(ways[i].enter(input));
    test::app_harness::click(lw, next);  // moving on saves the photo left
  }
  ASSERT_TRUE(wait_for([&] { return loupe.current_index() == 3; }));
  a.close_loupe(true);
  ASSERT_TRUE(a.xmp->flush_for(std::chrono::seconds(20)));
  const char* names[] = {"A", "B", "C"};
  for (size_t i = 0; i < std::size(ways); ++i) {
    const fs::path sidecar = f / (std::string(names[i]) + ".xmp");
    EXPECT_EQ(test::run_capture({"exiftool", "-s3", "-XMP-dc:Description", sidecar.string()}).out,
              ways[i].saved)
        << ways[i].how;
  }
}

// Two cameras' photos whose clocks ExifTool reads; in the Shift times sheet one camera is set to
// 1 d 12 h, then "-30" is typed into the minutes field of its row one key at a time: the three
// fields keep the texts as typed and the working shift is 1 d 11 h 30 min.
TEST(Wiring, MinutesTypedIntoTheShiftSheetStayAsTyped) {
  KORVEL_REQUIRE_TOOLS("exiftool");
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build_with_exiftool());
  const fs::path fuji = r.dir / "CARD/DCIM/100/DSCF0001.JPG";
  const fs::path nikon = r.dir / "CARD/DCIM/101/DSC_0001.JPG";
  fs::create_directories(fuji.parent_path());
  fs::create_directories(nikon.parent_path());
  test::write_tiny_jpeg(fuji);
  test::write_tiny_jpeg(nikon);
  ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original", "-Make=FUJIFILM",
                              "-Model=X-T5", "-SerialNumber=5CA01234",
                              "-DateTimeOriginal=2024:05:01 10:00:42", fuji.string()}));
  ASSERT_TRUE(
      test::run_tool({"exiftool", "-q", "-overwrite_original", "-Make=NIKON", "-Model=NIKON D610",
                      "-DateTimeOriginal=2024:05:01 16:00:00", nikon.string()}));
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();
  QQuickWindow* iw = r.show_ingest();
  ASSERT_TRUE(iw);
  emit win.drop_on(0, {}, url(r.dir / "CARD"));
  ASSERT_TRUE(wait_for([&] {
    if (!win.shift_open()) emit win.open_shift();
    return win.shift_open();
  })) << win.message().toStdString();
  const auto& rows = win.shift_rows().rows();
  ASSERT_EQ(rows.size(), 2);
  const int row = rows[0].label.startsWith("X-T5") ? 0 : 1;
  emit win.shift_edited(row, QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("0"));

  // The row's view and its three fields.
  QQuickItem* view = nullptr;
  ASSERT_TRUE(wait_for([&] {
    std::vector<QObject*> todo{iw->contentItem()};
    while (!todo.empty() && !view) {
      QObject* o = todo.back();
      todo.pop_back();
      if (o->objectName() == "device_row" && o->property("index").toInt() == row)
        view = qobject_cast<QQuickItem*>(o);
      if (auto* it = qobject_cast<QQuickItem*>(o))
        for (QQuickItem* c : it->childItems()) todo.push_back(c);
    }
    return view && view->isVisible();
  }));
  const auto text_of = [&](const char* name) {
    QObject* field = test::find_object(view, name);
    return field ? field->property("text").toString().toStdString() : std::string("(none)");
  };
  auto* minutes = qobject_cast<QQuickItem*>(test::find_object(view, "minutes"));
  ASSERT_TRUE(minutes);
  test::app_harness::click(iw, minutes);
  ASSERT_TRUE(minutes->property("has_focus").toBool());
  QTest::keyClick(iw, Qt::Key_End);
  QTest::keyClick(iw, Qt::Key_Backspace);  // the "0"
  std::string typed;
  for (char key : std::string("-30")) {
    QTest::keyClick(iw, key);
    typed += key;
    SCOPED_TRACE(typed);
    EXPECT_EQ(text_of("days"), "1");
    EXPECT_EQ(text_of("hours"), "12");
    EXPECT_EQ(text_of("minutes"), typed);
    EXPECT_EQ(win.shift_rows().at(row).minutes.toStdString(), typed);
  }
  const auto& device = ui.survey().survey->devices[static_cast<size_t>(row)];
  EXPECT_EQ(ui.shift_edits().at(device.key), 86400 + 11 * 3600 + 30 * 60);
}

namespace {

// The note of the health sheet's "Free space" line, empty while it has none.
QString free_space_note(ingest::IngestDialog& win) {
  for (const auto& line : win.health_lines().rows()) {
    if (line.label == "Free space") return line.detail;
  }
  return {};
}

}  // namespace

// A destination's free space is one figure of now, and every refusal for room says the margin it
// keeps: the preview's warning, the health sheet's line and Start's refusal. Space taken or made
// from outside shows once the window is active again, and Start's refusal goes with the figures
// it was made of: when room is made, and when the file it was about is gone.
TEST(Wiring, SpaceRefusalsSayTheirMarginAndFollowTheDriveWhenTheWindowIsActiveAgain) {
  test::ScratchMount drive("tmpfs", "size=100m");
  KORVEL_REQUIRE_MOUNT(drive);
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  const fs::path src = r.dir / "CARD";
  r.dir.write("CARD/DCIM/100TEST/IMG_0001.JPG", "x");
  fs::resize_file(src / "DCIM/100TEST/IMG_0001.JPG", 20'000'000);  // 20 MB, sparse
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();
  const fs::path primary = r.ingest_to_primary(src, drive.path());
  QWindow* iw = win.window();
  QWindow* main = r.w->window->window();
  ASSERT_TRUE(iw && main);
  main->show();
  // The user goes to another window and comes back.
  const auto activate_again = [&] {
    main->requestActivate();
    ASSERT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == main; }));
    iw->requestActivate();
    ASSERT_TRUE(wait_for([&] { return QGuiApplication::focusWindow() == iw; }));
  };
  const auto free_now = [&] { return *ingest::progress::free_space(primary); };
  const auto free_text = [&] {
    return QString::fromStdString(fmt::format("{} free", display_text::human_bytes(free_now())));
  };
  const auto figures = [&](const std::string& needed) {
    return fmt::format("{} needed and 67 MB kept free; {} free.", needed,
                       display_text::human_bytes(free_now()));
  };
  const auto take_40_mb = [&] { test::write_bytes(drive.path() / "other.bin", 40'000'000); };
  ASSERT_TRUE(wait_for([&] {
    return ui.quick(0) && ui.survey().survey && win.dest_detail() == free_text();
  })) << win.dest_detail().toStdString();
  EXPECT_TRUE(win.dest_warnings().rows().isEmpty());
  emit win.open_health(0);
  EXPECT_TRUE(wait_for([&] { return free_space_note(win) == "This transfer: 20 MB."; }))
      << free_space_note(win).toStdString();

  // Another ingest writes 40 MB there: 60 MB free is less than 20 MB and the margin.
  take_40_mb();
  ASSERT_NO_FATAL_FAILURE(activate_again());
  EXPECT_TRUE(wait_for([&] { return win.dest_detail() == free_text(); }))
      << win.dest_detail().toStdString() << " / " << free_text().toStdString();
  ASSERT_TRUE(wait_for([&] { return !win.dest_warnings().rows().isEmpty(); }));
  const auto warning = win.dest_warnings().rows().front();
  EXPECT_EQ(warning.title.toStdString(), "Not enough space on Primary");
  EXPECT_EQ(warning.detail.toStdString(), figures("20 MB"));
  EXPECT_TRUE(wait_for([&] {
    return free_space_note(win) ==
           "Not enough for this transfer (20 MB needed and 67 MB kept free).";
  })) << free_space_note(win).toStdString();
  emit win.close_health();
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return !win.busy() && !win.message().startsWith("Preparing"); }));
  EXPECT_EQ(win.message().toStdString(),
            "Not enough space on the destination: " + figures("20 MB"));

  // Room made from outside: the window active again shows it, and nothing refuses any more.
  fs::remove(drive.path() / "other.bin");
  ASSERT_NO_FATAL_FAILURE(activate_again());
  EXPECT_TRUE(wait_for([&] {
    return win.dest_detail() == free_text() && win.dest_warnings().rows().isEmpty() &&
           win.message().isEmpty();
  })) << win.dest_detail().toStdString()
      << " / " << win.message().toStdString();

  // Refused again; then the file it was about is replaced by a small one. The refusal goes; the
  // warning says what the small one would need: a page of tmpfs and its paper trail.
  take_40_mb();
  ASSERT_NO_FATAL_FAILURE(activate_again());
  ASSERT_TRUE(wait_for([&] { return !win.dest_warnings().rows().isEmpty(); }));
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return !win.busy() && !win.message().startsWith("Preparing"); }));
  ASSERT_EQ(win.message().toStdString(),
            "Not enough space on the destination: " + figures("20 MB"));
  fs::remove(src / "DCIM/100TEST/IMG_0001.JPG");
  r.dir.write("CARD/DCIM/100TEST/IMG_0002.JPG", std::string(2000, 'b'));
  ASSERT_NO_FATAL_FAILURE(activate_again());
  EXPECT_TRUE(wait_for([&] {
    const auto& rows = win.dest_warnings().rows();
    return win.message().isEmpty() && !rows.isEmpty() &&
           rows.front().detail.toStdString() == figures("113 KB");
  })) << win.message().toStdString();
  EXPECT_FALSE(r.w->progress_ui->running());
}

// The preview and Start weigh one estimate: a card of 40 files of 2,000 bytes each takes a 4 KiB
// page per file and its paper trail on tmpfs, beyond the raw 80 KB. With room for the raw bytes and
// the margin but not for that, the preview warns with the very figures Start refuses with.
TEST(Wiring, ThePreviewAndStartGiveOneSpaceEstimate) {
  test::ScratchMount drive("tmpfs", "size=70m");
  KORVEL_REQUIRE_MOUNT(drive);
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  const fs::path src = r.dir / "CARD";
  for (int i = 1; i <= 40; ++i) {
    r.dir.write(fmt::format("CARD/DCIM/100TEST/IMG_{:04}.JPG", i), std::string(2000, 'p'));
  }
  const auto free_now = [&] { return *ingest::progress::free_space(drive.path()); };
  test::write_bytes(drive.path() / "other.bin",
                    free_now() - ingest::progress::kFreeMargin - 100'000);
  ASSERT_GT(free_now(), ingest::progress::kFreeMargin + 80'000);
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();
  r.ingest_to_primary(src, drive.path());
  ASSERT_TRUE(wait_for([&] {
    return ui.quick(0) && ui.preview_totals() && !win.dest_warnings().rows().isEmpty();
  })) << "the preview counts the pages and the trail";
  const std::string warning = win.dest_warnings().rows().front().detail.toStdString();
  emit win.start_ingest();
  ASSERT_TRUE(wait_for([&] { return !win.busy() && !win.message().startsWith("Preparing"); }));
  EXPECT_EQ(win.message().toStdString(), "Not enough space on the destination: " + warning);
  EXPECT_FALSE(r.w->progress_ui->running());
}

// "Move files on the same volume" with a card folder and its Primary on one volume that has 12 MB
// free for 36 MB of files: renames write no file data, so neither the preview nor the health sheet
// warns, Start runs, and every file leaves the card for the Primary. On tmpfs the files are linked
// and their card names removed once the hash list holds them; on exFAT they are renamed after the
// move's journal.
TEST(Wiring, AMoveOnOneVolumeWithLessRoomThanItsFilesRunsAndEmptiesTheCard) {
  const auto move_on = [](const fs::path& volume) {
    Session r;
    r.settings.transfers.move_same_volume = true;
    ASSERT_NO_FATAL_FAILURE(r.build());
    const fs::path card = volume / "CARD";
    const std::vector<std::string> names = {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"};
    for (const auto& name : names) test::write_bytes(card / "DCIM/100TEST" / name, 12'000'000);
    const auto free_now = [&] { return *ingest::progress::free_space(volume); };
    test::write_bytes(volume / "filler", free_now() - 12'000'000);
    ASSERT_LT(free_now(), 13'000'000u);
    ingest::IngestUi& ui = *r.w->ingest_ui;
    ingest::IngestDialog& win = ui.window();
    const fs::path primary = r.ingest_to_primary(card, volume);
    ASSERT_TRUE(wait_for([&] {
      return ui.quick(0) && ui.preview_totals() && ui.preview_totals()->total == 36'000'000 &&
             win.dest_detail() == QString::fromStdString(fmt::format(
                                      "{} free", display_text::human_bytes(free_now())));
    })) << win.dest_detail().toStdString();
    EXPECT_TRUE(win.dest_warnings().rows().isEmpty())
        << win.dest_warnings().rows().front().detail.toStdString();
    emit win.open_health(0);
    EXPECT_TRUE(wait_for([&] { return free_space_note(win) == "This transfer: 113 KB."; }))
        << free_space_note(win).toStdString();
    emit win.close_health();

    ingest::IngestProgress& progress = r.w->progress_ui->window();
    emit win.start_ingest();
    ASSERT_TRUE(wait_for([&] { return progress.finished(); }))
        << win.message().toStdString() << " / " << progress.overall_title().toStdString();
    EXPECT_EQ(count_extension(card, ".JPG"), 0u) << "the card is empty";
    for (const auto& name : names) {
      const auto moved = found(primary, name);
      ASSERT_EQ(moved.size(), 1u) << name;
      EXPECT_EQ(fs::file_size(moved[0]), 12'000'000u) << name;
    }
    EXPECT_GE(count_extension(primary, ".mhl"), 1u);
  };
  {
    SCOPED_TRACE("tmpfs");
    test::ScratchMount tmpfs("tmpfs", "size=48m");
    KORVEL_REQUIRE_MOUNT(tmpfs);
    move_on(tmpfs.path());
  }
  {
    SCOPED_TRACE("exFAT");
    test::TempDir mounts;
    test::ImageMount exfat(test::ImageMount::Kind::Exfat, mounts / "SHOOT", "SHOOT", 64);
    KORVEL_REQUIRE_MOUNT(exfat);
    move_on(exfat.point());
  }
}

// A move on one volume whose hash list cannot be written (a plain file named ascmhl at the
// Primary's root) reads the same on a volume with links (the host's disk: the files stay on the
// card) and on exFAT (no links: they left the card and are in no list): the drive card says "Done
// with problems" in the warning tone, never "Done". The second blocked move on the volume with
// links copies nothing (every file is there already) and does not read as copied.
TEST(Wiring, AMoveWhoseHashListCannotBeWrittenNeverReadsAsDone) {
  const auto blocked_move = [](const fs::path& volume, bool links) {
    Session r;
    r.settings.transfers.move_same_volume = true;
    ASSERT_NO_FATAL_FAILURE(r.build());
    const fs::path card = volume / "CARD";
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
      test::write_bytes(card / "DCIM/100TEST" / name, 5000);
    }
    ingest::IngestUi& ui = *r.w->ingest_ui;
    ingest::IngestDialog& win = ui.window();
    ingest::IngestProgress& progress = r.w->progress_ui->window();
    const auto move_once = [&] {
      const fs::path primary = r.ingest_to_primary(card, volume);
      std::ofstream(primary / "ascmhl") << "in the way";
      ASSERT_TRUE(wait_for([&] { return ui.preview_totals().has_value(); }));
      progress.set_finished(false);
      emit win.start_ingest();
      ASSERT_TRUE(wait_for([&] { return progress.finished() && !r.w->progress_ui->running(); }))
          << win.message().toStdString();
      ASSERT_EQ(progress.drive_cards().rows().size(), 1);
    };
    ASSERT_NO_FATAL_FAILURE(move_once());
    const auto& card_shown = progress.drive_cards().at(0);
    EXPECT_EQ(card_shown.status, "Done with problems") << progress.result_detail().toStdString();
    EXPECT_EQ(card_shown.tone, 2);
    EXPECT_EQ(progress.ingest_subtitle(),
              links ? "Copied on the same volume" : "Moved on the same volume");
    EXPECT_EQ(count_extension(card, ".JPG"), links ? 2u : 0u);
    if (!links) return;

    ASSERT_NO_FATAL_FAILURE(move_once());
    EXPECT_EQ(progress.drive_cards().at(0).counts, "Copied 0 \u00b7 Skipped 2 \u00b7 Failed 0");
    EXPECT_EQ(progress.drive_cards().at(0).status, "Done with problems");
    EXPECT_EQ(progress.ingest_subtitle(), "Nothing was copied");
  };
  {
    SCOPED_TRACE("with links");
    test::TempDir volume;
    blocked_move(volume.path(), true);
  }
  {
    SCOPED_TRACE("exFAT");
    test::TempDir mounts;
    test::ImageMount exfat(test::ImageMount::Kind::Exfat, mounts / "BLOCKEDh75a", "BLOCKED", 64);
    KORVEL_REQUIRE_MOUNT(exfat);
    blocked_move(exfat.point(), false);
  }
}

// Files added to a folder source after it was read show in the preview once the window is
// opened again, before Start copies them.
TEST(Wiring, ThePreviewFollowsFilesAddedToTheSource) {
  Session r;
  ASSERT_NO_FATAL_FAILURE(r.build());
  const fs::path src = r.shoot("SHOOT", 3);
  ingest::IngestUi& ui = *r.w->ingest_ui;
  ingest::IngestDialog& win = ui.window();
  r.ingest_to_primary(src);
  ASSERT_TRUE(wait_for([&] { return win.source_files() == "3 files"; }))
      << win.source_files().toStdString();
  r.dir.write("SHOOT/DCIM/100TEST/IMG_0004.JPG", std::string(5000, 'd'));
  r.dir.write("SHOOT/DCIM/100TEST/IMG_0005.JPG", std::string(5000, 'e'));
  ui.open();
  EXPECT_TRUE(wait_for([&] { return win.source_files() == "5 files"; }))
      << win.source_files().toStdString();
  EXPECT_TRUE(wait_for([&] { return win.photo_files() == "5 files"; }))
      << win.photo_files().toStdString();

  // One file alone reads "1 file".
  fs::remove_all(src / "DCIM");
  r.dir.write("SHOOT/DCIM/100TEST/IMG_0001.JPG", std::string(5000, 'a'));
  ui.open();
  EXPECT_TRUE(wait_for([&] { return win.source_files() == "1 file"; }))
      << win.source_files().toStdString();
}
