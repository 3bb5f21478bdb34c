// IngestDialog: the Ingest window's interface. The ingest controller changes the window only
// through these properties and models and learns what the user does only through its callbacks;
// the view (ui/ingest/IngestWindow.qml) holds layout and looks and no ingest logic. UI thread
// only; other threads post through as_weak().
//
// The view writes `project`, `drag_tile`, `tile_dragging`, `folders_template` and the eleven
// transfer options itself (two-way with its controls), always before it raises the callback that
// reports the change. Everything else is written by the controller alone.
//
// Callbacks without a result are signals: `on_<callback>(fn)` installs the one handler of a
// callback, replacing the handler installed before; a callback without a handler does nothing.
// The two callbacks with a result, `accepts_drop` and `volume_payload`, are invokables that give
// false and an empty payload until a handler is installed. A drag reaches them as its plain text
// and its file URLs.
//
// `DropTarget` values: 0 the source pane, 1 the Primary pane, 2 the Backup pane. Media-type
// indexes: 0 photos, 1 video, 2 audio.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>
#include <memory>

#include "desktop/bridge/callback.hpp"
#include "desktop/bridge/handler.hpp"
#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_ingest.hpp"
#include "desktop/bridge/records_prefs.hpp"

class QQmlEngine;
class QQuickWindow;

namespace korvel::ingest {

// The pane meant by a drag, a drop or a folder choice.
enum class DropTarget : int { Source = 0, Primary = 1, Backup = 2 };

class IngestDialog : public QObject {
  Q_OBJECT
  QML_ELEMENT

  // Source.
  KORVEL_PROPERTY(bool, has_source, false);
  KORVEL_PROPERTY(QString, source_name);
  // 0 a drive, 1 a camera card, 2 a folder on no mounted volume.
  KORVEL_PROPERTY(int, source_kind, 0);
  KORVEL_PROPERTY(bool, source_on_volume, false);
  KORVEL_PROPERTY(QString, source_volume);
  KORVEL_PROPERTY(QString, source_subfolder);
  KORVEL_PROPERTY(QStringList, subfolders);
  KORVEL_PROPERTY(QString, whole_label, QStringLiteral("Whole card"));
  KORVEL_PROPERTY(QString, source_status);
  KORVEL_PROPERTY(QString, source_files);
  KORVEL_PROPERTY(bool, source_is_new, false);

  // Volumes. Tiles of cloud accounts carry an index of 10000 or more.
  Q_PROPERTY(korvel::bridge::RecordModel* volumes READ volumes_model CONSTANT)
  KORVEL_PROPERTY(bool, tile_dragging, false);
  // The index of the tile whose drag image is being made; -1 otherwise.
  KORVEL_PROPERTY(int, drag_tile, -1);
  Q_PROPERTY(QImage drag_image READ drag_image WRITE set_drag_image NOTIFY drag_image_changed)
  // Where the view loads drag_image from (the toolkit's drag takes an image source); changes with
  // every image written, empty while there is none.
  Q_PROPERTY(QUrl drag_image_url READ drag_image_url NOTIFY drag_image_changed)
  KORVEL_PROPERTY(int, drag_hotspot_x, 0);
  KORVEL_PROPERTY(int, drag_hotspot_y, 0);

  // Primary destination.
  KORVEL_PROPERTY(bool, has_dest, false);
  KORVEL_PROPERTY(QString, dest_name);
  KORVEL_PROPERTY(QString, dest_path);
  KORVEL_PROPERTY(bool, dest_is_cloud, false);
  KORVEL_PROPERTY(bool, dest_is_folder, false);
  KORVEL_PROPERTY(QString, dest_detail);
  KORVEL_PROPERTY(bool, dest_on_volume, false);
  KORVEL_PROPERTY(QString, dest_volume);
  // "Use it on {volume}" while the folder is on another drive than the one it was chosen on.
  KORVEL_PROPERTY(QString, dest_elsewhere);
  KORVEL_PROPERTY(QStringList, recent_dests);

  // Backup destination.
  KORVEL_PROPERTY(bool, has_backup, false);
  KORVEL_PROPERTY(QString, backup_name);
  KORVEL_PROPERTY(QString, backup_path);
  KORVEL_PROPERTY(bool, backup_is_cloud, false);
  KORVEL_PROPERTY(bool, backup_is_folder, false);
  KORVEL_PROPERTY(bool, backup_on_volume, false);
  KORVEL_PROPERTY(QString, backup_volume);
  KORVEL_PROPERTY(QString, backup_elsewhere);
  KORVEL_PROPERTY(QString, backup_detail);
  KORVEL_PROPERTY(QString, backup_warning);

  // Media types and the transfer preview. Counts are -1 while unknown.
  KORVEL_PROPERTY(bool, photos_on, true);
  KORVEL_PROPERTY(bool, video_on, true);
  KORVEL_PROPERTY(bool, audio_on, true);
  KORVEL_PROPERTY(int, photo_count, -1);
  KORVEL_PROPERTY(int, video_count, -1);
  KORVEL_PROPERTY(int, audio_count, -1);
  KORVEL_PROPERTY(QString, photos_label, QStringLiteral("Photos"));
  KORVEL_PROPERTY(QString, video_label, QStringLiteral("Video"));
  KORVEL_PROPERTY(QString, audio_label, QStringLiteral("Audio"));
  KORVEL_PROPERTY(QString, photo_files);
  KORVEL_PROPERTY(QString, video_files);
  KORVEL_PROPERTY(QString, audio_files);
  Q_PROPERTY(korvel::bridge::RecordModel* rows READ rows_model CONSTANT)
  KORVEL_PROPERTY(QString, preview_summary);
  KORVEL_PROPERTY(QString, preview_note);
  KORVEL_PROPERTY(QString, template_note);
  // 0 nothing to say about the camera clocks, 1 a clock problem, 2 information.
  KORVEL_PROPERTY(int, clock_level, 0);
  KORVEL_PROPERTY(QString, clock_title);
  KORVEL_PROPERTY(QString, clock_detail);
  KORVEL_PROPERTY(QString, overlap_text);
  Q_PROPERTY(korvel::bridge::RecordModel* dest_warnings READ dest_warnings_model CONSTANT)
  KORVEL_PROPERTY(QString, message);
  KORVEL_PROPERTY(QString, project);
  KORVEL_PROPERTY(bool, busy, false);
  // The preparation of a Start runs: the footer offers its Cancel (`cancel_start`).
  KORVEL_PROPERTY(bool, preparing, false);

  // Transfer options, held as the settings' option indexes: `filter` 0 both, 1 RAW, 2 non-RAW;
  // `locked` 0 both, 1 locked, 2 unlocked; `open_mode` 0 open contact sheets, 1 don't;
  // `verification` 0 sizes only, 1 source read twice, 2 every copy read back.
  KORVEL_PROPERTY(bool, incremental, true);
  KORVEL_PROPERTY(bool, apply_template, false);
  KORVEL_PROPERTY(int, filter, 0);
  KORVEL_PROPERTY(int, locked, 0);
  KORVEL_PROPERTY(int, open_mode, 0);
  KORVEL_PROPERTY(bool, open_in_background, false);
  KORVEL_PROPERTY(bool, unmount_after, true);
  KORVEL_PROPERTY(int, verification, 2);
  KORVEL_PROPERTY(bool, options_are_defaults, false);

  // Sheets; only the controller opens and closes them.
  KORVEL_PROPERTY(bool, options_open, false);
  KORVEL_PROPERTY(bool, folders_open, false);
  KORVEL_PROPERTY(int, folders_type, 0);
  KORVEL_PROPERTY(korvel::bridge::MediaTemplateData, folders_template);
  KORVEL_PROPERTY(bool, health_open, false);
  KORVEL_PROPERTY(QString, health_name);
  KORVEL_PROPERTY(QString, health_path);
  KORVEL_PROPERTY(bool, health_checking, false);
  Q_PROPERTY(korvel::bridge::RecordModel* health_lines READ health_lines_model CONSTANT)
  KORVEL_PROPERTY(bool, health_measuring, false);
  KORVEL_PROPERTY(qreal, health_progress, 0);
  KORVEL_PROPERTY(QString, health_phase);
  KORVEL_PROPERTY(bool, shift_open, false);
  Q_PROPERTY(korvel::bridge::RecordModel* shift_rows READ shift_rows_model CONSTANT)

  // Page header and menus.
  KORVEL_PROPERTY(bool, jobs_active, false);
  KORVEL_PROPERTY(QString, job_line, QStringLiteral("No jobs running"));
  KORVEL_PROPERTY(bool, uploads_failed, false);
  KORVEL_PROPERTY(QString, reveal_label, QStringLiteral("Show in File Manager"));

 public:
  using Drop = std::function<bool(DropTarget, const QString&, const QList<QUrl>&)>;

  explicit IngestDialog(QObject* parent = nullptr);
  ~IngestDialog() override;

  // Creates the interface and its view in `engine`, hidden. Nothing when the view cannot be made
  // (the error is logged).
  static std::unique_ptr<IngestDialog> create(QQmlEngine& engine);
  // Lets `engine` load drag images (drag_image_url); create() does it for its engine.
  static void install_image_provider(QQmlEngine& engine);

  const QImage& drag_image() const { return drag_image_; }
  void set_drag_image(const QImage& image);
  QUrl drag_image_url() const;

  // The models; the controller replaces each as a whole (rows of the Shift times sheet may also
  // change one at a time through shift_rows().set()).
  void set_volumes(QList<bridge::VolumeTile> rows) { volumes_.replace_all(std::move(rows)); }
  void set_rows(QList<bridge::TypeRow> rows) { rows_.replace_all(std::move(rows)); }
  void set_dest_warnings(QList<bridge::DestWarning> rows) {
    dest_warnings_.replace_all(std::move(rows));
  }
  void set_health_lines(QList<bridge::HealthLine> rows) {
    health_lines_.replace_all(std::move(rows));
  }
  void set_shift_rows(QList<bridge::ShiftRow> rows) { shift_rows_.replace_all(std::move(rows)); }
  const bridge::ListModel<bridge::VolumeTile>& volumes() const { return volumes_; }
  const bridge::ListModel<bridge::TypeRow>& rows() const { return rows_; }
  const bridge::ListModel<bridge::DestWarning>& dest_warnings() const { return dest_warnings_; }
  const bridge::ListModel<bridge::HealthLine>& health_lines() const { return health_lines_; }
  bridge::ListModel<bridge::ShiftRow>& shift_rows() { return shift_rows_; }
  bridge::RecordModel* volumes_model() { return &volumes_; }
  bridge::RecordModel* rows_model() { return &rows_; }
  bridge::RecordModel* dest_warnings_model() { return &dest_warnings_; }
  bridge::RecordModel* health_lines_model() { return &health_lines_; }
  bridge::RecordModel* shift_rows_model() { return &shift_rows_; }

  // The toolkit window of the view: parent of dialogs, source of the drag images' snapshots.
  QQuickWindow* window() const { return window_; }
  QPointer<IngestDialog> as_weak() { return QPointer<IngestDialog>(this); }

  // Whether the pane `zone` takes the dragged data; false without a handler.
  Q_INVOKABLE bool accepts_drop(int zone, const QString& text, const QList<QUrl>& urls) const;
  void on_accepts_drop(Drop fn) { accepts_drop_.set(std::move(fn)); }
  // The drag payload of a volume tile (one plain text); empty, which starts no drag, without a
  // handler.
  Q_INVOKABLE QString volume_payload(int tile) const { return volume_payload_(tile); }
  void on_volume_payload(std::function<QString(int)> fn) { volume_payload_.set(std::move(fn)); }

  KORVEL_CALLBACK(IngestDialog, backup_action, const QString&)
  KORVEL_CALLBACK(IngestDialog, cancel_measure)
  KORVEL_CALLBACK(IngestDialog, cancel_start)
  KORVEL_CALLBACK(IngestDialog, choose_folder, int)
  KORVEL_CALLBACK(IngestDialog, choose_recent_dest, const QString&)
  KORVEL_CALLBACK(IngestDialog, choose_subfolder, const QString&)
  KORVEL_CALLBACK(IngestDialog, clear_shifts)
  KORVEL_CALLBACK(IngestDialog, close_folders, bool)
  KORVEL_CALLBACK(IngestDialog, close_health)
  KORVEL_CALLBACK(IngestDialog, close_options, bool)
  KORVEL_CALLBACK(IngestDialog, close_shift, bool)
  KORVEL_CALLBACK(IngestDialog, dest_action, const QString&)
  KORVEL_CALLBACK(IngestDialog, drop_on, int, const QString&, const QList<QUrl>&)
  KORVEL_CALLBACK(IngestDialog, edit_template)
  KORVEL_CALLBACK(IngestDialog, escape)
  KORVEL_CALLBACK(IngestDialog, measure_health)
  KORVEL_CALLBACK(IngestDialog, open_folders, int)
  KORVEL_CALLBACK(IngestDialog, open_health, int)
  KORVEL_CALLBACK(IngestDialog, open_options)
  KORVEL_CALLBACK(IngestDialog, open_shift)
  KORVEL_CALLBACK(IngestDialog, options_changed)
  KORVEL_CALLBACK(IngestDialog, project_edited)
  KORVEL_CALLBACK(IngestDialog, reset_options)
  KORVEL_CALLBACK(IngestDialog, reset_template)
  KORVEL_CALLBACK(IngestDialog, retry_uploads)
  KORVEL_CALLBACK(IngestDialog, save_default_options)
  KORVEL_CALLBACK(IngestDialog, set_types, const QString&)
  KORVEL_CALLBACK(IngestDialog, shift_edited, int, const QString&, const QString&, const QString&)
  KORVEL_CALLBACK(IngestDialog, shift_first_edited, int, const QString&)
  KORVEL_CALLBACK(IngestDialog, shift_use_suggested, int)
  // x, y, width, height of the tile in window coordinates, then the press inside the tile.
  KORVEL_CALLBACK(IngestDialog, snapshot_tile, qreal, qreal, qreal, qreal, qreal, qreal)
  KORVEL_CALLBACK(IngestDialog, source_action, const QString&)
  KORVEL_CALLBACK(IngestDialog, start_ingest)
  KORVEL_CALLBACK(IngestDialog, toggle_type, int)
  KORVEL_CALLBACK(IngestDialog, volume_action, int, const QString&)
  // Not a callback of the page: the close button of the window's title bar. The window hides
  // itself; the handler stores the window's choices.
  KORVEL_CALLBACK(IngestDialog, close_request)

 signals:
  void drag_image_changed();

 private:
  QImage drag_image_;
  quint64 drag_image_serial_ = 0;
  const quint64 key_;  // names this dialog's image in the image provider
  bridge::ListModel<bridge::VolumeTile> volumes_;
  bridge::ListModel<bridge::TypeRow> rows_;
  bridge::ListModel<bridge::DestWarning> dest_warnings_;
  bridge::ListModel<bridge::HealthLine> health_lines_;
  bridge::ListModel<bridge::ShiftRow> shift_rows_;
  bridge::Handler<bool(DropTarget, const QString&, const QList<QUrl>&)> accepts_drop_;
  bridge::Handler<QString(int)> volume_payload_;
  QQuickWindow* window_ = nullptr;  // owned by this object
};

}  // namespace korvel::ingest
