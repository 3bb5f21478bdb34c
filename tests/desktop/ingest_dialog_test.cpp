// The Ingest window's interface: initial values, callbacks with and without handlers, the drag
// image's address, and the view made from it (offscreen).
#include <gtest/gtest.h>

#include <QtCore/QMetaProperty>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickImageProvider>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>

#include <vector>

#include "desktop/ingest/ingest_dialog.hpp"

#include "support/quick_engine.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using ingest::DropTarget;
using ingest::IngestDialog;

namespace {

QVariant read(const IngestDialog& d, const char* name) {
  const int i = d.metaObject()->indexOfProperty(name);
  return i < 0 ? QVariant() : d.metaObject()->property(i).read(&d);
}

}  // namespace

TEST(IngestDialog, StartsWithTheWindowsInitialValues) {
  test::quick_engine();
  IngestDialog d;
  struct Row {
    const char* name;
    QVariant value;
  } rows[] = {
      {"has_source", false},
      {"source_kind", 0},
      {"whole_label", QStringLiteral("Whole card")},
      {"source_files", QString()},
      {"tile_dragging", false},
      {"drag_tile", -1},
      {"drag_hotspot_x", 0},
      {"has_dest", false},
      {"has_backup", false},
      {"photos_on", true},
      {"video_on", true},
      {"audio_on", true},
      {"photo_count", -1},
      {"video_count", -1},
      {"audio_count", -1},
      {"photos_label", QStringLiteral("Photos")},
      {"video_label", QStringLiteral("Video")},
      {"audio_label", QStringLiteral("Audio")},
      {"clock_level", 0},
      {"message", QString()},
      {"busy", false},
      {"incremental", true},
      {"apply_template", false},
      {"filter", 0},
      {"locked", 0},
      {"open_mode", 0},
      {"open_in_background", false},
      {"unmount_after", true},
      {"verification", 2},
      {"options_are_defaults", false},
      {"options_open", false},
      {"folders_open", false},
      {"health_open", false},
      {"shift_open", false},
      {"health_progress", 0.0},
      {"jobs_active", false},
      {"job_line", QStringLiteral("No jobs running")},
      {"uploads_failed", false},
      {"reveal_label", QStringLiteral("Show in File Manager")},
  };
  for (const auto& r : rows) {
    const QVariant v = read(d, r.name);
    ASSERT_TRUE(v.isValid()) << r.name << " is missing";
    EXPECT_EQ(v, r.value) << r.name;
  }
  EXPECT_EQ(d.volumes().rowCount(), 0);
  EXPECT_EQ(d.rows().rowCount(), 0);
  EXPECT_TRUE(d.drag_image().isNull());
  EXPECT_TRUE(d.drag_image_url().isEmpty());
}

TEST(IngestDialog, CarriesEveryPropertyAndCallbackOfTheWindow) {
  IngestDialog d;
  const QMetaObject* mo = d.metaObject();
  const char* properties[] = {
      "has_source",
      "source_name",
      "source_kind",
      "source_on_volume",
      "source_volume",
      "source_subfolder",
      "subfolders",
      "whole_label",
      "source_status",
      "source_files",
      "source_is_new",
      "volumes",
      "tile_dragging",
      "drag_tile",
      "drag_image",
      "drag_hotspot_x",
      "drag_hotspot_y",
      "has_dest",
      "dest_name",
      "dest_path",
      "dest_is_cloud",
      "dest_is_folder",
      "dest_detail",
      "dest_on_volume",
      "dest_volume",
      "recent_dests",
      "has_backup",
      "backup_name",
      "backup_path",
      "backup_is_cloud",
      "backup_is_folder",
      "backup_on_volume",
      "backup_volume",
      "backup_detail",
      "backup_warning",
      "photos_on",
      "video_on",
      "audio_on",
      "photo_count",
      "video_count",
      "audio_count",
      "photos_label",
      "video_label",
      "audio_label",
      "photo_files",
      "video_files",
      "audio_files",
      "rows",
      "preview_summary",
      "preview_note",
      "template_note",
      "clock_level",
      "clock_title",
      "clock_detail",
      "overlap_text",
      "dest_warnings",
      "message",
      "project",
      "busy",
      "incremental",
      "apply_template",
      "filter",
      "locked",
      "open_mode",
      "open_in_background",
      "unmount_after",
      "verification",
      "options_are_defaults",
      "options_open",
      "folders_open",
      "folders_type",
      "folders_template",
      "health_open",
      "health_name",
      "health_path",
      "health_checking",
      "health_lines",
      "health_measuring",
      "health_progress",
      "health_phase",
      "shift_open",
      "shift_rows",
      "jobs_active",
      "job_line",
      "uploads_failed",
      "reveal_label",
  };
  for (const char* p : properties) EXPECT_GE(mo->indexOfProperty(p), 0) << p;
  // The properties the view writes are writable from QML.
  for (const char* p : {"project", "drag_tile", "tile_dragging", "folders_template", "photos_on",
                        "video_on", "audio_on", "filter", "locked", "apply_template", "incremental",
                        "verification", "open_mode", "open_in_background", "unmount_after"}) {
    EXPECT_TRUE(mo->property(mo->indexOfProperty(p)).isWritable()) << p;
  }
  const char* callbacks[] = {
      "backup_action(QString)",
      "cancel_measure()",
      "choose_folder(int)",
      "choose_recent_dest(QString)",
      "choose_subfolder(QString)",
      "clear_shifts()",
      "close_folders(bool)",
      "close_health()",
      "close_options(bool)",
      "close_shift(bool)",
      "dest_action(QString)",
      "drop_on(int,QString,QList<QUrl>)",
      "edit_template()",
      "escape()",
      "measure_health()",
      "open_folders(int)",
      "open_health(int)",
      "open_options()",
      "open_shift()",
      "options_changed()",
      "project_edited()",
      "reset_options()",
      "reset_template()",
      "retry_uploads()",
      "save_default_options()",
      "set_types(QString)",
      "shift_edited(int,QString,QString,QString)",
      "shift_first_edited(int,QString)",
      "shift_use_suggested(int)",
      "snapshot_tile(double,double,double,double,double,double)",
      "source_action(QString)",
      "start_ingest()",
      "toggle_type(int)",
      "volume_action(int,QString)",
      "accepts_drop(int,QString,QList<QUrl>)",
      "volume_payload(int)",
  };
  for (const char* c : callbacks) {
    EXPECT_GE(mo->indexOfMethod(QMetaObject::normalizedSignature(c)), 0) << c;
  }
}

TEST(IngestDialog, ResultCallbacksGiveTheirDefaultsUntilAHandlerAnswers) {
  IngestDialog d;
  const QList<QUrl> folder{QUrl::fromLocalFile(QStringLiteral("/tmp"))};
  EXPECT_FALSE(d.accepts_drop(0, QStringLiteral("korvel-volume:/Volumes/A"), {}));
  EXPECT_EQ(d.volume_payload(0), QString());

  std::vector<int> zones;
  d.on_accepts_drop([&](DropTarget zone, const QString& text, const QList<QUrl>& urls) {
    zones.push_back(static_cast<int>(zone));
    return text.startsWith(QStringLiteral("korvel-volume:")) || urls.size() == 1;
  });
  d.on_volume_payload(
      [](int tile) { return QStringLiteral("korvel-volume:/Volumes/%1").arg(tile); });
  EXPECT_TRUE(d.accepts_drop(2, QStringLiteral("korvel-volume:/Volumes/A"), {}));
  EXPECT_TRUE(d.accepts_drop(0, QString(), folder));
  EXPECT_FALSE(d.accepts_drop(1, QStringLiteral("hello"), {}));
  // A zone that names no pane never reaches the handler.
  EXPECT_FALSE(d.accepts_drop(3, QStringLiteral("korvel-volume:/Volumes/A"), {}));
  EXPECT_FALSE(d.accepts_drop(-1, QStringLiteral("korvel-volume:/Volumes/A"), {}));
  EXPECT_EQ(zones, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(d.volume_payload(4), "korvel-volume:/Volumes/4");

  d.on_accepts_drop(nullptr);
  d.on_volume_payload(nullptr);
  EXPECT_FALSE(d.accepts_drop(0, QString(), folder));
  EXPECT_EQ(d.volume_payload(4), QString());
}

TEST(IngestDialog, CallbacksReachTheirOneHandler) {
  IngestDialog d;
  emit d.start_ingest();  // without a handler: nothing happens
  int first = 0, second = 0;
  d.on_start_ingest([&] { ++first; });
  d.on_start_ingest([&] { ++second; });
  emit d.start_ingest();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  std::vector<std::pair<int, QString>> actions;
  d.on_volume_action([&](int tile, const QString& key) { actions.emplace_back(tile, key); });
  QMetaObject::invokeMethod(&d, "volume_action", Q_ARG(int, 10001), Q_ARG(QString, "backup"));
  EXPECT_EQ(actions, (std::vector<std::pair<int, QString>>{{10001, QStringLiteral("backup")}}));
  d.on_volume_action(nullptr);
  QMetaObject::invokeMethod(&d, "volume_action", Q_ARG(int, 0), Q_ARG(QString, "eject"));
  EXPECT_EQ(actions.size(), 1u);

  std::vector<qreal> snap;
  d.on_snapshot_tile(
      [&](qreal x, qreal y, qreal w, qreal h, qreal px, qreal py) { snap = {x, y, w, h, px, py}; });
  emit d.snapshot_tile(409, 156, 124, 128, 10.5, 20);
  EXPECT_EQ(snap, (std::vector<qreal>{409, 156, 124, 128, 10.5, 20}));
}

TEST(IngestDialog, EveryDragImageGetsANewAddressThatTheProviderServes) {
  QQmlEngine& e = test::quick_engine();
  IngestDialog::install_image_provider(e);
  IngestDialog::install_image_provider(e);  // twice is harmless
  IngestDialog a, b;
  QSignalSpy changed(&a, &IngestDialog::drag_image_changed);
  QImage red(124, 128, QImage::Format_ARGB32_Premultiplied);
  red.fill(Qt::red);
  a.set_drag_image(red);
  const QUrl first = a.drag_image_url();
  a.set_drag_image(red);
  const QUrl second = a.drag_image_url();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(first.scheme(), "image");
  EXPECT_NE(first, second) << "the image cache must not serve the old picture";
  QImage blue(10, 10, QImage::Format_ARGB32_Premultiplied);
  blue.fill(Qt::blue);
  b.set_drag_image(blue);
  EXPECT_NE(a.drag_image_url().path().section(u'/', 1, 1),
            b.drag_image_url().path().section(u'/', 1, 1));

  auto* provider =
      dynamic_cast<QQuickImageProvider*>(e.imageProvider(QStringLiteral("ingest_drag")));
  ASSERT_NE(provider, nullptr);
  // The provider is asked for what follows image://ingest_drag/.
  auto id = [](const QUrl& url) { return url.path().mid(1); };
  QSize size;
  const QImage got = provider->requestImage(id(second), &size, {});
  EXPECT_EQ(size, QSize(124, 128));
  EXPECT_EQ(got.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(provider->requestImage(id(b.drag_image_url()), &size, {}).pixelColor(0, 0),
            QColor(Qt::blue));
  // A dialog that is gone leaves nothing behind.
  QString gone_id;
  {
    IngestDialog c;
    c.set_drag_image(red);
    gone_id = id(c.drag_image_url());
  }
  EXPECT_TRUE(provider->requestImage(gone_id, &size, {}).isNull());
  EXPECT_TRUE(provider->requestImage(QStringLiteral("nonsense"), &size, {}).isNull());
}

TEST(IngestDialog, CreatesItsHiddenWindow) {
  auto d = IngestDialog::create(test::quick_engine());
  ASSERT_TRUE(d);
  QQuickWindow* win = d->window();
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(win->title(), "Ingest");
  EXPECT_EQ(win->width(), 1280);
  EXPECT_EQ(win->height(), 840);
  EXPECT_EQ(win->minimumSize(), QSize(1000, 660));
  EXPECT_EQ(win->color(), QColor(QColor::fromRgba(0xFFF5F5F5)));

  // The title bar's close button hides the window and reports the close request.
  int closes = 0;
  d->on_close_request([&] { ++closes; });
  win->show();
  win->close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(win->isVisible());
}
