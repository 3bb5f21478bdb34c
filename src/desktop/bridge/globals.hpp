// The global state objects of the UI: QML singletons of the application's one QML engine, so
// every component, and every popup of a window, reads and writes the same instance.
//
// Controllers write their properties and install the handlers of the callbacks that return a
// result (`on_<callback>`); widgets read the properties and raise the callbacks. A callback
// without a result is a signal that controllers connect to. Until a handler is installed a
// callback does nothing and returns its result type's default.
//
// UI thread only; results of workers reach these objects through the controllers.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtQml/QQmlEngine>
#include <algorithm>
#include <functional>

#include "desktop/bridge/handler.hpp"
#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_prefs.hpp"
#include "desktop/bridge/records_sheet.hpp"
#include "desktop/bridge/tone.hpp"

namespace korvel::bridge {

// The engine's instance of a global state object named `name` in the Korvel module.
template <typename T>
T* global(QQmlEngine& engine, const char* name) {
  return engine.singletonInstance<T*>(qmlTypeId("Korvel", 1, 0, name));
}

// Contact-sheet view state and actions of the main window.
class SheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // The sheet writes cell_size and then raises cell_size_changed(); that callback name is taken,
  // so the property's own notification is cell_size_written.
  Q_PROPERTY(qreal cell_size READ cell_size WRITE set_cell_size NOTIFY cell_size_written)
  KORVEL_PROPERTY(int, columns, 1);
  KORVEL_PROPERTY(bool, current_is_photo, false);
  KORVEL_PROPERTY(QString, delete_caption, QStringLiteral("Delete…"));
  KORVEL_PROPERTY(QString, empty_text, QStringLiteral("No photos in this folder."));
  KORVEL_PROPERTY(bool, loading, false);
  Q_PROPERTY(korvel::bridge::RecordModel* rows READ rows_model CONSTANT)
  KORVEL_PROPERTY(int, first_visible_row, 0);
  KORVEL_PROPERTY(int, last_visible_row, 0);
  KORVEL_PROPERTY(QList<bool>, label_mask, QList<bool>(6, true));
  KORVEL_PROPERTY(bool, label_filter_on, false);
  KORVEL_PROPERTY(QString, label_caption, QStringLiteral("Label"));
  KORVEL_PROPERTY(QList<bool>, rating_mask, QList<bool>(6, true));
  KORVEL_PROPERTY(bool, rating_filter_on, false);
  KORVEL_PROPERTY(QString, rating_caption, QStringLiteral("Rating"));
  KORVEL_PROPERTY(bool, reverse, false);
  KORVEL_PROPERTY(int, sort_key, 0);
  KORVEL_PROPERTY(QStringList, sort_options);
  KORVEL_PROPERTY(int, selected_count, 0);
  KORVEL_PROPERTY(int, selection_filter, 0);
  KORVEL_PROPERTY(bool, selection_filter_all, true);
  KORVEL_PROPERTY(bool, selection_filter_selected, false);
  KORVEL_PROPERTY(bool, selection_filter_unselected, false);
  KORVEL_PROPERTY(int, type_filter, 0);
  KORVEL_PROPERTY(QList<int>, type_counts, QList<int>(4, 0));
  KORVEL_PROPERTY(int, scroll_row, 0);
  KORVEL_PROPERTY(int, scroll_serial, 0);

 public:
  explicit SheetState(QObject* parent = nullptr) : QObject(parent) {}

  qreal cell_size() const { return cell_size_; }
  void set_cell_size(qreal size) {
    if (cell_size_ == size) return;
    cell_size_ = size;
    emit cell_size_written();
  }

  ListModel<RowData>& rows() { return rows_; }
  RecordModel* rows_model() { return &rows_; }

  // A key pressed in the sheet; true when the logic handled it.
  Q_INVOKABLE bool key(const QString& text, bool shift, bool command) const {
    return key_(text, shift, command);
  }
  void on_key(std::function<bool(const QString&, bool, bool)> fn) { key_.set(std::move(fn)); }

 signals:
  void cell_size_written();
  void activate(int index, bool extend, bool toggle);
  void cell_size_changed();
  void clear_ring();
  void cycle_label(int index);
  void delete_selected();
  // The "Any" row of a filter menu: true clears the star-rating filter, false the colour-label
  // filter.
  void filter_any(bool rating);
  void label_toggled(int entry);
  void layout_changed(int columns);
  void open_info(int index);
  void open_loupe(int index);
  void rating_toggled(int entry);
  void set_rating(int index, int stars);
  void view_changed();
  void visible_rows(int first, int last);

 private:
  qreal cell_size_ = 160;
  ListModel<RowData> rows_;
  Handler<bool(const QString&, bool, bool)> key_;
};

// Inline playback of one clip in a contact-sheet cell.
class PlayState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  KORVEL_PROPERTY(QImage, frame);
  KORVEL_PROPERTY(bool, has_frame, false);
  KORVEL_PROPERTY(int, index, -1);
  KORVEL_PROPERTY(bool, playing, false);
  KORVEL_PROPERTY(qreal, position, 0);
  KORVEL_PROPERTY(QString, time_text);

 public:
  explicit PlayState(QObject* parent = nullptr) : QObject(parent) {}

 signals:
  void toggle(int index);
  void scrub(int index, qreal fraction);
  void leave(int index);
};

// The cloud-backup panel and the cloud pill of the main window. The panel's list control writes
// shown_list and then raises filter_changed(), also when the chosen list is the same again.
class CloudState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  KORVEL_PROPERTY(QString, accounts_text);
  KORVEL_PROPERTY(QString, status);
  KORVEL_PROPERTY(int, status_tone, tone::Muted);
  KORVEL_PROPERTY(QString, status_detail);
  KORVEL_PROPERTY(QString, explanation);
  KORVEL_PROPERTY(QString, progress_text);
  KORVEL_PROPERTY(QString, time_left);
  KORVEL_PROPERTY(qreal, progress, 0);
  KORVEL_PROPERTY(bool, has_jobs, false);
  KORVEL_PROPERTY(QStringList, counters,
                  QStringList{QStringLiteral("Remaining 0"), QStringLiteral("Failed 0"),
                              QStringLiteral("Uploaded 0")});
  KORVEL_PROPERTY(int, shown_list, 0);
  Q_PROPERTY(korvel::bridge::RecordModel* rows READ rows_model CONSTANT)
  KORVEL_PROPERTY(QString, empty_text);
  KORVEL_PROPERTY(bool, can_cancel, false);
  KORVEL_PROPERTY(bool, can_retry, false);
  KORVEL_PROPERTY(bool, can_pause, false);
  KORVEL_PROPERTY(bool, paused, false);
  KORVEL_PROPERTY(bool, panel_open, false);
  KORVEL_PROPERTY(bool, notice_shown, false);
  KORVEL_PROPERTY(int, notice_tone, tone::Accent);
  KORVEL_PROPERTY(QString, notice_title);
  KORVEL_PROPERTY(QString, notice_text);

 public:
  explicit CloudState(QObject* parent = nullptr) : QObject(parent) {}

  ListModel<UploadRow>& rows() { return rows_; }
  RecordModel* rows_model() { return &rows_; }

 signals:
  // Cancels the queued upload with that job id (a row's cancel button).
  void cancel(int id);
  void cancel_all();
  void open_settings();
  void pause();
  void resume();
  void retry_failed();
  void filter_changed();
  // The cloud pill, the panel's close button and the Window menu's item open or close the panel.
  void toggle_panel();

 private:
  ListModel<UploadRow> rows_;
};

// Services of the naming-template widgets. A `kind` below 0 reaches a result handler as 0,
// above 2 as 2. `serial` is passed through unused so that bindings re-evaluate when it changes.
//
// `revision` is that serial for the preset callbacks: whoever changes the stored presets (the
// preset bar after a save or a delete, a controller that refills its page) adds 1 to it. The
// handlers never read it. `handlers` grows by one each time a handler is installed or replaced;
// a binding that calls a callback reads it, so a widget built before the controller installed
// the logic shows the real results as soon as it does.
class TemplateLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(korvel::bridge::RecordModel* tokens READ tokens_model CONSTANT)
  KORVEL_PROPERTY(int, revision, 0);
  Q_PROPERTY(int handlers READ handlers NOTIFY handlers_changed)

 public:
  using Template = MediaTemplateData;
  explicit TemplateLogic(QObject* parent = nullptr) : QObject(parent) {}

  ListModel<TemplateToken>& tokens() { return tokens_; }
  static Template template_of(const QVariant& v) { return to_template(v); }
  RecordModel* tokens_model() { return &tokens_; }
  int handlers() const { return handlers_; }

  // The template arguments arrive from QML as variants: anything that is not a template record
  // (undefined, a plain object) reaches the handler as an empty template instead of crashing the
  // engine's conversion.
  Q_INVOKABLE korvel::bridge::TemplatePreview preview(const QVariant& t, int kind,
                                                      const QString& sample) const {
    return preview_(to_template(t), clamp_kind(kind), sample);
  }
  Q_INVOKABLE QString skip_error(const QVariant& t) const { return skip_error_(to_template(t)); }
  Q_INVOKABLE QString first_counter(const QString& counter) const {
    return first_counter_(counter);
  }
  Q_INVOKABLE QString insert(const QString& text, int cursor, const QString& token) const {
    return insert_(text, cursor, token);
  }
  Q_INVOKABLE QStringList preset_names(const QVariant& t, int kind, int serial) const {
    return preset_names_(to_template(t), clamp_kind(kind), serial);
  }
  Q_INVOKABLE int preset_index(const QVariant& t, int kind, int serial) const {
    return preset_index_(to_template(t), clamp_kind(kind), serial);
  }
  Q_INVOKABLE bool preset_saved(int kind, int position, int serial) const {
    return preset_saved_(clamp_kind(kind), position, serial);
  }
  Q_INVOKABLE korvel::bridge::MediaTemplateData load_preset(const QVariant& t, int kind,
                                                            int index) const {
    return load_preset_(to_template(t), clamp_kind(kind), index);
  }

  void on_preview(std::function<TemplatePreview(const Template&, int, const QString&)> fn) {
    preview_.set(std::move(fn));
    installed();
  }
  void on_skip_error(std::function<QString(const Template&)> fn) {
    skip_error_.set(std::move(fn));
    installed();
  }
  void on_first_counter(std::function<QString(const QString&)> fn) {
    first_counter_.set(std::move(fn));
    installed();
  }
  void on_insert(std::function<QString(const QString&, int, const QString&)> fn) {
    insert_.set(std::move(fn));
    installed();
  }
  void on_preset_names(std::function<QStringList(const Template&, int, int)> fn) {
    preset_names_.set(std::move(fn));
    installed();
  }
  void on_preset_index(std::function<int(const Template&, int, int)> fn) {
    preset_index_.set(std::move(fn));
    installed();
  }
  void on_preset_saved(std::function<bool(int, int, int)> fn) {
    preset_saved_.set(std::move(fn));
    installed();
  }
  void on_load_preset(std::function<Template(const Template&, int, int)> fn) {
    load_preset_.set(std::move(fn));
    installed();
  }

 signals:
  void handlers_changed();
  // Callbacks without a result; their `kind` arrives as the widget passed it, the template as a
  // variant holding a MediaTemplateData (template_of() reads it).
  void save_preset(const QVariant& t, int kind, const QString& name);
  void delete_preset(int kind, int index);

 private:
  static int clamp_kind(int kind) { return std::clamp(kind, 0, 2); }
  void installed() {
    ++handlers_;
    emit handlers_changed();
  }
  static Template to_template(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<Template>() ? v.value<Template>() : Template{};
  }

  ListModel<TemplateToken> tokens_;
  int handlers_ = 0;
  Handler<TemplatePreview(const Template&, int, const QString&)> preview_;
  Handler<QString(const Template&)> skip_error_;
  Handler<QString(const QString&)> first_counter_;
  Handler<QString(const QString&, int, const QString&)> insert_;
  Handler<QStringList(const Template&, int, int)> preset_names_;
  Handler<int(const Template&, int, int)> preset_index_;
  Handler<bool(int, int, int)> preset_saved_;
  Handler<Template(const Template&, int, int)> load_preset_;
};

}  // namespace korvel::bridge
