// TemplateDialog: the interface of the metadata template window, where the user edits the rights
// and contact fields that every ingest writes into the sidecars of ingested photos. The
// controller fills `fields` each time it opens the window and answers `save` ("OK") and `cancel`
// ("Cancel"); the view (ui/ingest/TemplateWindow.qml) shows one row per field and writes every
// edit back into `fields` through set_value(), so `fields` always holds what the user sees.
// Loading, saving, showing and hiding are the controller's work; the window's own close control
// only hides it. UI thread only.
//
// Callbacks are signals. `on_<callback>(fn)` installs the one handler of a callback, replacing the
// handler installed before; a callback without a handler does nothing.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>

#include <functional>
#include <memory>

#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_prefs.hpp"

class QQmlEngine;
class QQuickWindow;

namespace korvel::ingest {

class TemplateDialog : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the ingest controller")

  Q_PROPERTY(korvel::bridge::RecordModel* fields READ fields_model CONSTANT)

 public:
  explicit TemplateDialog(QObject* parent = nullptr);
  ~TemplateDialog() override;

  // Creates the interface and its view in `engine`, hidden. Nothing when the view cannot be made
  // (the error is logged).
  static std::unique_ptr<TemplateDialog> create(QQmlEngine& engine);

  const QList<bridge::TemplateField>& fields() const { return fields_.rows(); }
  // The rows to show, in display order; rows equal to the shown ones keep their editors. The
  // view is laid out at once, so that a hidden window's height already counts the new rows.
  void set_fields(QList<bridge::TemplateField> rows);
  bridge::RecordModel* fields_model() { return &fields_; }

  // The view's report of an edit: row `row` now holds `value`, its key and label unchanged. Only
  // that row changes; a row outside the list is ignored.
  Q_INVOKABLE void set_value(int row, const QString& value);

  // The toolkit window of the view (for showing, hiding and centring it).
  QQuickWindow* window() const { return window_; }

  void on_save(std::function<void()> fn) { install(save_conn_, &TemplateDialog::save, fn); }
  void on_cancel(std::function<void()> fn) { install(cancel_conn_, &TemplateDialog::cancel, fn); }

 signals:
  void save();
  void cancel();

 private:
  template <typename Signal>
  void install(QMetaObject::Connection& slot, Signal signal, std::function<void()> fn) {
    QObject::disconnect(slot);
    slot = fn ? QObject::connect(this, signal, this, std::move(fn)) : QMetaObject::Connection();
  }

  bridge::ListModel<bridge::TemplateField> fields_;
  QMetaObject::Connection save_conn_;
  QMetaObject::Connection cancel_conn_;
  QQuickWindow* window_ = nullptr;  // owned by this object
};

}  // namespace korvel::ingest
