// The Ingest window's controller with its real window, both made by startup::Wiring as the
// program makes them (offscreen), with only the edges that would reach beyond the test replaced:
// the volume list, the folder picker, the reveal and eject of a volume, the quick drive check and,
// where a transfer must fail, the copy run. Covered: an account stored as both destinations, the
// drag image of a volume tile, the Backup tile menu's actions, a drive check that answers after
// its destination changed, and Try again for an account removed since the transfer.
#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/wiring/wiring.hpp"
#include "engine/cloud/secret.hpp"
#include "engine/system/secret_store.hpp"
#include "support/event_loop.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

// A screen larger than the Ingest window (set before the first window is made).
static const bool large_screen = [] {
  qputenv("KORVEL_TEST_SCREEN", "1920x1200");
  return true;
}();

using namespace korvel;
namespace fs = std::filesystem;
using system::volumes::Volume;

namespace {

QList<QUrl> url(const fs::path& p) {
  return {QUrl::fromLocalFile(QString::fromStdString(p.string()))};
}

template <typename F>
bool wait_for(F done, qint64 limit_ms = 30000) {
  test::pump_until(done, limit_ms);
  return done();
}

// The background jobs started so far have ended and their answers have reached the UI thread.
void drain() {
  ASSERT_EQ(bg::wait_for_jobs(std::chrono::seconds(20)), 0u) << "background jobs still running";
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One run's wiring in a private settings folder. What the replaced edges were asked is recorded
// under `mutex` (reveal and eject run on workers).
struct Session {
  test::TempDir dir;
  settings::Settings settings = settings::Settings::defaults();
  system::MemorySecretStore secrets;
  std::mutex mutex;
  std::vector<Volume> volumes;
  std::vector<fs::path> revealed, ejected;
  std::optional<fs::path> picked;  // the folder picker's answer
  std::unique_ptr<startup::Wiring> w;

  Session() {
    dialogs::set_engine(&test::quick_engine());
    settings.cache.location = dir / "cache";  // never the user's own thumbnail cache
  }
  ~Session() {
    if (!w) return;
    w->end_run();
    for (QWindow* win : QGuiApplication::topLevelWindows()) win->hide();
    w.reset();
    (void)bg::wait_for_jobs(std::chrono::seconds(10));
  }
  void build(const std::function<void(startup::Edges&)>& adjust = {}) {
    startup::Edges edges;
    metadata::ExifToolSlot never;
    never.mark_failed();
    edges.exiftool = never;
    edges.watch_mounts = false;
    edges.secrets = &secrets;
    edges.list_volumes = [this] {
      const std::lock_guard lock(mutex);
      return volumes;
    };
    edges.ingest.reveal = [this](const fs::path& p) {
      const std::lock_guard lock(mutex);
      revealed.push_back(p);
    };
    edges.ingest.eject = [this](const fs::path& p) -> Result<void> {
      const std::lock_guard lock(mutex);
      ejected.push_back(p);
      return {};
    };
    edges.ingest.pick_folder = [this](const QString&, const std::optional<fs::path>&,
                                      std::function<void(std::optional<fs::path>)> answer) {
      answer(picked);
    };
    if (adjust) adjust(edges);
    auto made = startup::Wiring::build(test::quick_engine(), settings, dir / "cfg/settings.json",
                                       std::move(edges));
    ASSERT_TRUE(made) << made.error();
    w = std::move(*made);
  }
  ingest::IngestUi& ui() { return *w->ingest_ui; }
  ingest::IngestDialog& win() { return w->ingest_ui->window(); }
  // Opens the Ingest window and waits until it is shown.
  QQuickWindow* show_ingest() {
    ui().open();
    QQuickWindow* view = win().window();
    return view && QTest::qWaitForWindowExposed(view) ? view : nullptr;
  }
  void list(std::vector<Volume> v) {
    const std::lock_guard lock(mutex);
    volumes = std::move(v);
  }
  void add_account(const char* id, const char* label) {
    settings::CloudAccount a;
    a.id = id;
    a.label = label;
    a.bucket = "media";
    a.endpoint = "http://127.0.0.1:9";
    a.connected = true;
    settings.cloud.accounts.push_back(a);
  }
};

Volume drive(const fs::path& path, std::string name) {
  fs::create_directories(path);
  Volume v;
  v.path = path;
  v.name = std::move(name);
  v.total = 64'000'000'000;
  v.used = 2'000'000'000;
  return v;
}

}  // namespace

// One connected account stored as both the Primary and the Backup, no folder stored for either:
// the window opens with it as Primary, no Backup, and says why the Backup was not taken.
TEST(IngestWired, AnAccountStoredAsBothDestinationsIsPrimaryOnly) {
  Session s;
  s.add_account("acc", "Studio");
  s.settings.ingest.primary_cloud = "acc";
  s.settings.ingest.cloud_account = "acc";
  ASSERT_NO_FATAL_FAILURE(s.build());
  QQuickWindow* view = s.show_ingest();
  ASSERT_TRUE(view);
  EXPECT_EQ(s.ui().primary_cloud(), "acc");
  EXPECT_TRUE(s.win().dest_is_cloud());
  EXPECT_EQ(s.win().dest_name(), "Studio");
  EXPECT_FALSE(s.ui().backup_cloud());
  EXPECT_FALSE(s.win().has_backup());
  EXPECT_EQ(s.win().message(), "That account is already Primary.");
  // The window shows it.
  auto* shown = qobject_cast<QQuickItem*>(test::find_object(view->contentItem(), "message"));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->isVisible());

  // Opened again while it is shown, the window restores nothing and says nothing stale.
  s.ui().open();
  EXPECT_EQ(s.win().message(), "");
  // Closed, the window stores what it shows: the account as Primary, no Backup.
  emit s.win().escape();
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(s.settings.ingest.primary_cloud, "acc");
  EXPECT_FALSE(s.settings.ingest.cloud_account);
  ASSERT_TRUE(s.show_ingest());
  EXPECT_EQ(s.ui().primary_cloud(), "acc");
  EXPECT_EQ(s.win().message(), "");
}

// A press on a volume tile makes the drag image from the window as drawn: the tile's 124 × 128
// rectangle at its place, its corners rounded (radius 10) to transparent, the hotspot at the press.
TEST(IngestWired, ATilesDragImageIsItsRectangleWithRoundedCorners) {
  Session s;
  s.list({drive(s.dir / "vol/DATA1", "DATA1")});
  ASSERT_NO_FATAL_FAILURE(s.build());
  QQuickWindow* view = s.show_ingest();
  ASSERT_TRUE(view);
  s.ui().refresh_volumes();
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(wait_for([&] {
    tile = qobject_cast<QQuickItem*>(test::find_object(view->contentItem(), "tile"));
    return tile && tile->isVisible() && tile->width() > 0;
  }));
  const QPointF corner = tile->mapToScene(QPointF(0, 0));
  ASSERT_GT(corner.x(), 0);
  ASSERT_GT(corner.y(), 0);
  // The window as the image is made: the pointer over the tile, the tile in its outlined look
  // (grabbed until two grabs agree, so that no hover fade is under way).
  const QPoint press = (corner + QPointF(30, 40)).toPoint();
  QTest::mouseMove(view, press);
  const int index = tile->property("tile_index").toInt();
  s.win().set_drag_tile(index);
  QImage drawn;
  ASSERT_TRUE(wait_for([&] {
    QImage now = view->grabWindow().convertToFormat(QImage::Format_RGBA8888);
    const bool same = !now.isNull() && now == drawn;
    drawn = std::move(now);
    return same;
  }));
  s.win().set_drag_tile(-1);

  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, press);
  const QImage image = s.win().drag_image();
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, press);
  ASSERT_EQ(image.size(), QSize(124, 128));
  EXPECT_EQ(s.win().drag_hotspot_x(), 30);
  EXPECT_EQ(s.win().drag_hotspot_y(), 40);
  EXPECT_EQ(s.win().drag_tile(), -1);
  // Transparent in each corner, opaque a radius in from them and along the edges' middles.
  for (const QPoint p : {QPoint(0, 0), QPoint(123, 0), QPoint(0, 127), QPoint(123, 127),
                         QPoint(1, 1), QPoint(122, 126)}) {
    EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
  }
  for (const QPoint p : {QPoint(10, 10), QPoint(0, 64), QPoint(62, 0), QPoint(123, 64),
                         QPoint(62, 127), QPoint(62, 64)}) {
    EXPECT_EQ(qAlpha(image.pixel(p)), qAlpha(drawn.pixel(p + corner.toPoint())))
        << p.x() << "," << p.y();
  }
  // Inside, it is the window's own pixels at the tile's place.
  int differing = 0;
  for (int y = 10; y < 118; ++y) {
    for (int x = 10; x < 114; ++x) {
      const QRgb a = image.pixel(x, y),
                 b = drawn.pixel(x + corner.toPoint().x(), y + corner.toPoint().y());
      if (qRed(a) != qRed(b) || qGreen(a) != qGreen(b) || qBlue(a) != qBlue(b)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  // The tile is no flat patch: a crop one pixel off would differ.
  int shifted = 0;
  for (int y = 10; y < 118; ++y) {
    for (int x = 10; x < 114; ++x) {
      if (image.pixel(x, y) != image.pixel(x + 1, y + 1)) ++shifted;
    }
  }
  EXPECT_GT(shifted, 0);
}

// The Backup destination's menu: "browse" takes the picked folder, "reveal" shows it, "eject"
// ejects the volume it is on, "remove" clears it; without a Backup, reveal and eject do nothing.
TEST(IngestWired, TheBackupMenusActionsActOnTheBackup) {
  Session s;
  const Volume data2 = drive(s.dir / "vol/DATA2", "DATA2");
  s.list({data2});
  const fs::path backup = data2.path / "Backups";
  fs::create_directories(backup);
  ASSERT_NO_FATAL_FAILURE(s.build());
  ASSERT_TRUE(s.show_ingest());
  s.ui().refresh_volumes();
  ASSERT_TRUE(wait_for([&] { return !s.ui().refreshing(); }));

  s.picked = backup;
  emit s.win().backup_action("browse");
  ASSERT_EQ(s.ui().backup(), backup);
  EXPECT_TRUE(s.win().has_backup());
  EXPECT_EQ(s.win().backup_volume(), "DATA2");

  emit s.win().backup_action("reveal");
  {
    const std::lock_guard lock(s.mutex);
    EXPECT_EQ(s.revealed, std::vector<fs::path>{backup});
  }

  emit s.win().backup_action("eject");
  ASSERT_TRUE(wait_for([&] { return s.win().message() == "DATA2 was ejected."; }))
      << s.win().message().toStdString();
  {
    const std::lock_guard lock(s.mutex);
    EXPECT_EQ(s.ejected, std::vector<fs::path>{data2.path});
  }
  ASSERT_TRUE(wait_for([&] { return !s.win().busy(); }));

  emit s.win().backup_action("remove");
  EXPECT_FALSE(s.ui().backup());
  EXPECT_FALSE(s.win().has_backup());
  emit s.win().backup_action("reveal");
  emit s.win().backup_action("eject");
  drain();
  const std::lock_guard lock(s.mutex);
  EXPECT_EQ(s.revealed.size(), 1u);
  EXPECT_EQ(s.ejected.size(), 1u);
}

// The quick drive check of a Primary that was changed before the check answered: its answer is
// dropped, and the new Primary keeps its own.
TEST(IngestWired, ADriveCheckAnsweringAfterItsDestinationChangedIsDropped) {
  Session s;
  const fs::path slow = s.dir / "Slow", fast = s.dir / "Fast";
  fs::create_directories(slow);
  fs::create_directories(fast);
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool open_gate = false;
  std::atomic<bool> slow_answered = false;
  ASSERT_NO_FATAL_FAILURE(s.build([&](startup::Edges& e) {
    e.ingest.quick_check = [&](const fs::path& p) {
      system::health::Quick q;
      if (p == slow) {
        std::unique_lock lock(gate_mutex);
        gate_cv.wait(lock, [&] { return open_gate; });
        q.fs = "slow-fs";
        slow_answered = true;
      } else {
        q.fs = "ext4";
      }
      q.free = 1'000'000'000;
      return q;
    };
  }));
  ASSERT_TRUE(s.show_ingest());
  emit s.win().drop_on(1, {}, url(slow));
  ASSERT_EQ(s.ui().primary(), slow);
  emit s.win().drop_on(1, {}, url(fast));
  ASSERT_EQ(s.ui().primary(), fast);
  ASSERT_TRUE(wait_for([&] { return s.ui().quick(0).has_value(); }));
  EXPECT_EQ(s.ui().quick(0)->fs, "ext4");
  {
    const std::lock_guard lock(gate_mutex);
    open_gate = true;
  }
  gate_cv.notify_all();
  ASSERT_TRUE(wait_for([&] { return slow_answered.load(); }));
  drain();
  ASSERT_TRUE(s.ui().quick(0).has_value()) << "the late answer took the new Primary's place";
  EXPECT_EQ(s.ui().quick(0)->fs, "ext4");
}

// A transfer to an account (with a Backup folder) that fails offers Try again; once the account has
// been removed in Preferences, Try again prepares nothing and the transfer window names the account
// as gone.
TEST(IngestWired, TryAgainForAnAccountRemovedSinceSaysItIsGone) {
  Session s;
  s.add_account("acc", "Studio");
  ASSERT_TRUE(cloud::set_secret(s.secrets, "acc", "secret"));
  ASSERT_NO_FATAL_FAILURE(s.build([](startup::Edges& e) {
    e.progress.run = [](const ingest::IngestRequest&,
                        const std::optional<settings::MetadataTemplate>&,
                        std::shared_ptr<metadata::ExifTool>, const std::atomic<bool>&,
                        const ingest::run::Sink&) -> ingest::IngestSummary {
      throw std::runtime_error("the drive stopped answering");
    };
  }));
  const fs::path src = s.dir / "Shoot";
  s.dir.write("Shoot/DCIM/100TEST/IMG_0001.JPG", std::string(4000, 'a'));
  ASSERT_TRUE(s.show_ingest());
  emit s.win().drop_on(0, {}, url(src));
  emit s.win().drop_on(1, "korvel-cloud:acc", {});
  ASSERT_EQ(s.ui().primary_cloud(), "acc");
  // The copy that stays on a drive while the account uploads from the source.
  const fs::path backup = s.dir / "Backup";
  fs::create_directories(backup);
  emit s.win().drop_on(2, {}, url(backup));
  ASSERT_EQ(s.ui().backup(), backup);
  ingest::IngestProgress& progress = s.w->progress_ui->window();
  ASSERT_TRUE(wait_for([&] { return !s.win().busy(); }));
  emit s.win().start_ingest();
  ASSERT_TRUE(wait_for([&] { return progress.finished(); }))
      << s.win().message().toStdString() << " / " << progress.overall_title().toStdString();
  ASSERT_TRUE(progress.can_retry()) << progress.result_title().toStdString();

  // Preferences › Cloud: Remove, confirmed.
  prefs::PrefsUi& prefs = *s.w->windows->prefs;
  prefs.remove_account(s.settings.cloud.accounts.front());
  QObject* box = nullptr;
  ASSERT_TRUE(wait_for([&] { return (box = dialogs::current_dialog()) != nullptr; }));
  QMetaObject::invokeMethod(
      box, "answered",
      Q_ARG(QVariant, QVariant(QVariantMap{{"kind", "custom"}, {"label", "Remove"}})));
  ASSERT_TRUE(wait_for([&] { return s.settings.cloud.accounts.empty(); }));
  EXPECT_FALSE(s.ui().primary_cloud());

  const QString before = progress.overall_hint();
  emit progress.retry();
  ASSERT_EQ(progress.overall_hint(), "Preparing…") << before.toStdString();
  ASSERT_TRUE(wait_for([&] { return progress.overall_hint() != "Preparing…"; }));
  EXPECT_EQ(progress.overall_hint(), "The cloud account Studio is gone.");
  EXPECT_FALSE(s.w->progress_ui->running());
}
