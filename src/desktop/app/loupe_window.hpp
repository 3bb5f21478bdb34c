// LoupeWindow: the loupe window's interface, the one-file viewer opened from the contact sheet.
// The controller writes the per-file properties and answers the callbacks; the view
// (ui/loupe/LoupeWindow.qml) lays out and draws them and changes the view settings below through
// its own controls. The window holds no media logic. UI thread only; other threads post through
// as_weak().
//
// Three kinds of property: per-file data (written by the controller, only read by the view); view
// settings (written by the view's controls, read by the controller, kept for the lifetime of the
// object so that they carry over from one opening to the next); constants. Values computed from
// these (status line, stage and strip boxes, zoom percent) belong to the view.
//
// Callbacks are signals with one handler each (`on_<callback>(fn)`); a callback without a handler
// does nothing. The three callbacks with a result are invokables: without a handler `key` and
// `meta_chip_typing` answer false and `meta_keep` keeps the typed text as it is, so a field stays
// usable before the controller is wired.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <memory>

#include "desktop/bridge/callback.hpp"
#include "desktop/bridge/handler.hpp"
#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_sheet.hpp"

class QQmlEngine;
class QQuickWindow;

namespace korvel::app {

class LoupeWindow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the start-up")

  // Per-file data, written by the controller.
  KORVEL_PROPERTY(int, file_count, 0);
  KORVEL_PROPERTY(int, current_index, 0);
  KORVEL_PROPERTY(QString, file_name);
  KORVEL_PROPERTY(int, kind, 0);  // 0 photo, 1 video clip, 2 audio recording
  KORVEL_PROPERTY(QString, clip_info);
  KORVEL_PROPERTY(QString, notice);  // a message about the shown item, shown in the header
  // Why the stage shows no picture of the shown item ("Can't show this photo: …", "Can't play
  // this clip: …"), written on the stage; empty otherwise.
  KORVEL_PROPERTY(QString, stage_text);
  // Whether the shown clip can be played; false once its clip failed to open or decode.
  KORVEL_PROPERTY(bool, can_play, true);
  KORVEL_PROPERTY(QString, badge_text);
  KORVEL_PROPERTY(int, size_kib, 0);  // the primary file's size; shown nowhere
  KORVEL_PROPERTY(int, media_w, 0);
  KORVEL_PROPERTY(int, media_h, 0);
  KORVEL_PROPERTY(QImage, preview);
  KORVEL_PROPERTY(int, frame_w, 0);
  KORVEL_PROPERTY(int, frame_h, 0);
  KORVEL_PROPERTY(QImage, zoom_image);
  KORVEL_PROPERTY(bool, zoom_from_preview, false);
  KORVEL_PROPERTY(QImage, clip_overlay);
  KORVEL_PROPERTY(QString, histogram_luma);
  KORVEL_PROPERTY(QString, histogram_red);
  KORVEL_PROPERTY(QString, histogram_green);
  KORVEL_PROPERTY(QString, histogram_blue);
  KORVEL_PROPERTY(bool, playing, false);
  KORVEL_PROPERTY(qreal, position, 0);
  KORVEL_PROPERTY(QString, time_text);
  KORVEL_PROPERTY(qreal, wave_span, 1);
  KORVEL_PROPERTY(qreal, wave_start, 0);
  KORVEL_PROPERTY(qreal, wave_width, 1000);
  KORVEL_PROPERTY(QStringList, meta_suggestions);
  KORVEL_PROPERTY(bool, meta_read_only, false);
  KORVEL_PROPERTY(int, meta_unsaved, 0);
  KORVEL_PROPERTY(bool, meta_can_paste, false);
  Q_PROPERTY(korvel::bridge::RecordModel* info_sections READ info_sections_model CONSTANT)
  Q_PROPERTY(korvel::bridge::RecordModel* strip_cells READ strip_cells_model CONSTANT)
  Q_PROPERTY(korvel::bridge::RecordModel* lanes READ lanes_model CONSTANT)
  Q_PROPERTY(korvel::bridge::RecordModel* all_lanes READ all_lanes_model CONSTANT)
  Q_PROPERTY(korvel::bridge::RecordModel* ruler READ ruler_model CONSTANT)
  Q_PROPERTY(korvel::bridge::RecordModel* meta_rows READ meta_rows_model CONSTANT)

  // View settings, changed by the view's controls (the controller writes histogram_rgb once,
  // from the saved settings). Those with a callback `<name>_changed`, which the view raises after
  // writing them, notify through `<name>_written`.
  KORVEL_PROPERTY_NOTIFY(int, side_tab, side_tab_written, 0);  // 0 Info, 1 Metadata, 2 View
  KORVEL_PROPERTY(bool, zoomed, false);
  KORVEL_PROPERTY(int, zoom_step, 3);
  KORVEL_PROPERTY(qreal, zoom_cx, 0.5);
  KORVEL_PROPERTY(qreal, zoom_cy, 0.5);
  KORVEL_PROPERTY(bool, lock_scroll, false);
  KORVEL_PROPERTY_NOTIFY(int, clip_mode, clip_mode_written,
                         0);  // 0 off, 1 blown highlights, 2 lost shadow detail
  KORVEL_PROPERTY_NOTIFY(bool, histogram_rgb, histogram_rgb_written, false);
  KORVEL_PROPERTY(bool, strip_list, false);
  KORVEL_PROPERTY(int, speed_index, 1);
  KORVEL_PROPERTY(bool, loop_on, false);
  KORVEL_PROPERTY(bool, audio_on, true);
  KORVEL_PROPERTY(qreal, volume, 0.8);
  KORVEL_PROPERTY_NOTIFY(bool, tc_mode, tc_mode_written, false);
  KORVEL_PROPERTY(bool, wave_db, false);
  KORVEL_PROPERTY(int, wave_zoom, 0);  // 1×, 2×, 4×, 8×
  KORVEL_PROPERTY(qreal, wave_aspect, 10);
  KORVEL_PROPERTY(bool, playback_open, true);
  KORVEL_PROPERTY(bool, waveform_open, true);
  KORVEL_PROPERTY(bool, tracks_open, true);
  KORVEL_PROPERTY(bool, zoom_open, true);
  KORVEL_PROPERTY(bool, clip_open, true);

  // Constants, and the zoom factor of the selected step.
  Q_PROPERTY(QStringList speed_choices READ speed_choices CONSTANT)
  Q_PROPERTY(QList<qreal> zoom_levels READ zoom_levels CONSTANT)
  Q_PROPERTY(qreal zoom READ zoom NOTIFY zoom_step_changed)
  // Pixel sizes of the two pictures, which QML cannot read from an image value.
  Q_PROPERTY(int preview_width READ preview_width NOTIFY preview_changed)
  Q_PROPERTY(int preview_height READ preview_height NOTIFY preview_changed)
  Q_PROPERTY(int zoom_image_width READ zoom_image_width NOTIFY zoom_image_changed)

 public:
  explicit LoupeWindow(QObject* parent = nullptr);
  ~LoupeWindow() override;

  // Creates the interface and its view in `engine`, hidden. Nothing when the view cannot be made
  // (the error is logged).
  static std::unique_ptr<LoupeWindow> create(QQmlEngine& engine);

  static QStringList speed_choices();
  static QList<qreal> zoom_levels();
  // The entry of zoom_levels at zoom_step; 0 when the step is outside the table.
  qreal zoom() const;
  int preview_width() const { return preview_.width(); }
  int preview_height() const { return preview_.height(); }
  int zoom_image_width() const { return zoom_image_.width(); }

  void set_info_sections(QList<bridge::InfoSection> rows) {
    info_sections_.replace_all(std::move(rows));
  }
  void set_strip_cells(QList<bridge::CellData> rows) { strip_cells_.replace_all(std::move(rows)); }
  void set_lanes(QList<bridge::AudioLane> rows) { lanes_.replace_all(std::move(rows)); }
  void set_all_lanes(QList<bridge::AudioLane> rows) { all_lanes_.replace_all(std::move(rows)); }
  void set_ruler(QList<bridge::RulerTick> rows) { ruler_.replace_all(std::move(rows)); }
  void set_meta_rows(QList<bridge::MetaRow> rows) { meta_rows_.replace_all(std::move(rows)); }
  const bridge::ListModel<bridge::CellData>& strip_cells() const { return strip_cells_; }
  bridge::ListModel<bridge::CellData>& strip_cells_list() { return strip_cells_; }
  const bridge::ListModel<bridge::AudioLane>& lanes() const { return lanes_; }
  const bridge::ListModel<bridge::AudioLane>& all_lanes() const { return all_lanes_; }
  const bridge::ListModel<bridge::RulerTick>& ruler() const { return ruler_; }
  const bridge::ListModel<bridge::MetaRow>& meta_rows() const { return meta_rows_; }
  bridge::ListModel<bridge::MetaRow>& meta_rows_list() { return meta_rows_; }
  bridge::RecordModel* info_sections_model() { return &info_sections_; }
  bridge::RecordModel* strip_cells_model() { return &strip_cells_; }
  bridge::RecordModel* lanes_model() { return &lanes_; }
  bridge::RecordModel* all_lanes_model() { return &all_lanes_; }
  bridge::RecordModel* ruler_model() { return &ruler_; }
  bridge::RecordModel* meta_rows_model() { return &meta_rows_; }

  // The toolkit window of the view.
  QQuickWindow* window() const { return window_; }
  QPointer<LoupeWindow> as_weak() { return QPointer<LoupeWindow>(this); }
  // Scrolls the filmstrip so that the cell of current_index is fully visible (the view's
  // function); nothing without a view.
  void reveal();

  // A key press reaching the window's key handler: the key name, Control (the Command key on
  // Linux) and Shift held. True when the controller used the key.
  Q_INVOKABLE bool key(const QString& name, bool ctrl, bool shift) const {
    return key_(name, ctrl, shift);
  }
  void on_key(std::function<bool(const QString&, bool, bool)> fn) { key_.set(std::move(fn)); }
  // The text a metadata field keeps while the user types `text` into row `row`.
  Q_INVOKABLE QString meta_keep(int row, const QString& text) const {
    return meta_keep_.installed() ? meta_keep_(row, text) : text;
  }
  void on_meta_keep(std::function<QString(int, const QString&)> fn) {
    meta_keep_.set(std::move(fn));
  }
  // True when the text typed into a keyword field was taken as finished keywords.
  Q_INVOKABLE bool meta_chip_typing(int row, const QString& text) const {
    return meta_chip_typing_(row, text);
  }
  void on_meta_chip_typing(std::function<bool(int, const QString&)> fn) {
    meta_chip_typing_.set(std::move(fn));
  }

  KORVEL_CALLBACK(LoupeWindow, go, int)
  KORVEL_CALLBACK(LoupeWindow, set_rating, int, int)
  KORVEL_CALLBACK(LoupeWindow, cycle_label, int)
  KORVEL_CALLBACK(LoupeWindow, strip_visible, int, int)
  KORVEL_CALLBACK(LoupeWindow, side_tab_changed, int)
  KORVEL_CALLBACK(LoupeWindow, zoom_changed)
  KORVEL_CALLBACK(LoupeWindow, clip_mode_changed, int)
  KORVEL_CALLBACK(LoupeWindow, histogram_rgb_changed, bool)
  KORVEL_CALLBACK(LoupeWindow, video_toggle)
  KORVEL_CALLBACK(LoupeWindow, video_seek, qreal)
  KORVEL_CALLBACK(LoupeWindow, video_start)
  KORVEL_CALLBACK(LoupeWindow, video_next)
  KORVEL_CALLBACK(LoupeWindow, video_speed_changed, int)
  KORVEL_CALLBACK(LoupeWindow, video_loop_changed, bool)
  KORVEL_CALLBACK(LoupeWindow, video_audio_changed, bool)
  KORVEL_CALLBACK(LoupeWindow, video_volume_changed, qreal)
  KORVEL_CALLBACK(LoupeWindow, tc_mode_changed, bool)
  KORVEL_CALLBACK(LoupeWindow, wave_resized)
  KORVEL_CALLBACK(LoupeWindow, wave_changed)
  KORVEL_CALLBACK(LoupeWindow, track_on, int, bool)
  KORVEL_CALLBACK(LoupeWindow, track_mute, int)
  KORVEL_CALLBACK(LoupeWindow, track_solo, int)
  KORVEL_CALLBACK(LoupeWindow, meta_edited, int, const QString&)
  KORVEL_CALLBACK(LoupeWindow, meta_picked, int, const QString&)
  KORVEL_CALLBACK(LoupeWindow, meta_chip_add, int, const QString&)
  KORVEL_CALLBACK(LoupeWindow, meta_chip_pick, int, int)
  KORVEL_CALLBACK(LoupeWindow, meta_chip_remove, int, int)
  KORVEL_CALLBACK(LoupeWindow, meta_toggle_section, int)
  KORVEL_CALLBACK(LoupeWindow, meta_copy)
  KORVEL_CALLBACK(LoupeWindow, meta_paste)
  KORVEL_CALLBACK(LoupeWindow, meta_revert)
  KORVEL_CALLBACK(LoupeWindow, meta_save)
  KORVEL_CALLBACK(LoupeWindow, meta_save_all)
  // Not a callback of the view's controls: the close button of the window's title bar. The
  // handler closes the loupe; the window hides itself.
  KORVEL_CALLBACK(LoupeWindow, close_request)

 private:
  bridge::ListModel<bridge::InfoSection> info_sections_;
  bridge::ListModel<bridge::CellData> strip_cells_;
  bridge::ListModel<bridge::AudioLane> lanes_;
  bridge::ListModel<bridge::AudioLane> all_lanes_;
  bridge::ListModel<bridge::RulerTick> ruler_;
  bridge::ListModel<bridge::MetaRow> meta_rows_;
  bridge::Handler<bool(const QString&, bool, bool)> key_;
  bridge::Handler<QString(int, const QString&)> meta_keep_;
  bridge::Handler<bool(int, const QString&)> meta_chip_typing_;
  QQuickWindow* window_ = nullptr;  // owned by this object
};

}  // namespace korvel::app
