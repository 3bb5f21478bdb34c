// IngestProgress: the interface of the ingest progress window, the window that follows a running
// ingest (source, copy stage, destinations, files, log, overall progress) and offers the next
// steps once it has ended. The controller writes these properties and row models and handles the
// callbacks; the view (ui/progress/ProgressWindow.qml) only binds, lays out, switches its two
// tabs (`selected_tab`, the one property the view writes) and keeps the current file row in view.
//
// Row models: `drive_cards` and `cloud_cards` are rebuilt whole on every refresh (replace_all
// leaves unchanged cards alone); `file_rows` is set once per transfer and then changed in place,
// usually one cell of a row (`FileRow::cells`); `log_rows` only grows. `kind_counts` holds the
// three remaining counts (photos, video, audio) while the source is read, else nothing.
//
// Closing: the view raises `close_requested` on every close request of the window system and
// refuses the request while `running` (a transfer runs; the controller cancels it, and the window
// stays). Otherwise the window closes and the controller stops following the source. A refused
// close would also cancel an application quit that asks the windows first, so nothing refuses
// once no transfer runs.
//
// UI thread only; other threads post through as_weak().
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

#include "desktop/bridge/callback.hpp"
#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_ingest.hpp"

class QQmlEngine;
class QQuickWindow;

namespace korvel::ingest {

class IngestProgress : public QObject {
  Q_OBJECT
  QML_ELEMENT

  // Header.
  KORVEL_PROPERTY(QString, route);
  KORVEL_PROPERTY(QString, state_text);
  KORVEL_PROPERTY(int, state_tone, 0);

  // Source stage. `source_kind`: 0 a drive, 1 a memory card, 2 a folder.
  KORVEL_PROPERTY(int, source_kind, 0);
  KORVEL_PROPERTY(QString, source_name);
  KORVEL_PROPERTY(QString, source_summary);
  KORVEL_PROPERTY(QString, source_state);
  KORVEL_PROPERTY(int, source_tone, 0);
  KORVEL_PROPERTY(QString, source_detail);
  KORVEL_PROPERTY(bool, source_alert, false);
  KORVEL_PROPERTY(QList<int>, kind_counts);

  // Copy stage. `ingest_phase`: 0 while copying, 1 once ended (or uploads only).
  KORVEL_PROPERTY(QString, ingest_title, QStringLiteral("Now copying"));
  KORVEL_PROPERTY(QString, ingest_subtitle,
                  QStringLiteral("One file at a time, to every live destination"));
  KORVEL_PROPERTY(int, ingest_phase, 0);
  KORVEL_PROPERTY(QString, file_name);
  KORVEL_PROPERTY(QString, file_ext);
  KORVEL_PROPERTY(int, file_kind, 0);
  KORVEL_PROPERTY(QString, file_detail);
  KORVEL_PROPERTY(QString, file_percent);
  KORVEL_PROPERTY(qreal, file_progress, 0);
  KORVEL_PROPERTY(QString, next_file);
  KORVEL_PROPERTY(QString, reading_from);
  KORVEL_PROPERTY(QString, route_note);
  KORVEL_PROPERTY(QString, result_title);
  KORVEL_PROPERTY(int, result_tone, 0);
  KORVEL_PROPERTY(QString, result_detail);

  // Destinations and the notice under the stages (shown while `notice_title` is not empty).
  Q_PROPERTY(korvel::bridge::RecordModel* drive_cards READ drive_cards_model CONSTANT)
  Q_PROPERTY(korvel::bridge::RecordModel* cloud_cards READ cloud_cards_model CONSTANT)
  KORVEL_PROPERTY(QString, notice_title);
  KORVEL_PROPERTY(QString, notice_body);
  KORVEL_PROPERTY(int, notice_tone, 0);

  // Files and log. `selected_tab`: 0 Files, 1 Log; written by the view's tabs as well.
  KORVEL_PROPERTY(int, selected_tab, 0);
  Q_PROPERTY(korvel::bridge::RecordModel* file_rows READ file_rows_model CONSTANT)
  KORVEL_PROPERTY(int, current_row, -1);
  Q_PROPERTY(korvel::bridge::RecordModel* log_rows READ log_rows_model CONSTANT)
  KORVEL_PROPERTY(int, problem_count, 0);
  // The tone of the Log tab's row count: 2 (warning) once a warning is logged, else 0.
  KORVEL_PROPERTY(int, log_tone, 0);

  // Footer.
  KORVEL_PROPERTY(QString, overall_title);
  KORVEL_PROPERTY(QString, overall_detail);
  KORVEL_PROPERTY(qreal, overall_progress, 0);
  KORVEL_PROPERTY(int, overall_tone, 0);
  KORVEL_PROPERTY(QString, overall_hint);
  KORVEL_PROPERTY(bool, finished, false);
  KORVEL_PROPERTY(bool, cancelling, false);
  // The program is quitting and waits for the transfer: the Cancel button reads "Quitting…".
  KORVEL_PROPERTY(bool, quitting, false);
  KORVEL_PROPERTY(bool, running, false);  // a transfer runs: the window refuses to close
  KORVEL_PROPERTY(bool, can_retry, false);
  KORVEL_PROPERTY(bool, source_present, false);
  KORVEL_PROPERTY(QString, eject_label);
  KORVEL_PROPERTY(bool, can_open_sheets, false);

 public:
  explicit IngestProgress(QObject* parent = nullptr);
  ~IngestProgress() override;

  // Creates the interface and its view in `engine`, hidden. Nothing when the view cannot be made
  // (the error is logged).
  static std::unique_ptr<IngestProgress> create(QQmlEngine& engine);

  bridge::ListModel<bridge::DestCard>& drive_cards() { return drive_cards_; }
  bridge::ListModel<bridge::DestCard>& cloud_cards() { return cloud_cards_; }
  bridge::ListModel<bridge::FileRow>& file_rows() { return file_rows_; }
  bridge::ListModel<bridge::LogRow>& log_rows() { return log_rows_; }
  bridge::RecordModel* drive_cards_model() { return &drive_cards_; }
  bridge::RecordModel* cloud_cards_model() { return &cloud_cards_; }
  bridge::RecordModel* file_rows_model() { return &file_rows_; }
  bridge::RecordModel* log_rows_model() { return &log_rows_; }

  // The toolkit window of the view; null for an interface made without one.
  QQuickWindow* window() const { return window_; }
  QPointer<IngestProgress> as_weak() { return QPointer<IngestProgress>(this); }

  // Raised by the buttons: Cancel, Close, the eject button, Open contact sheets, Try again.
  KORVEL_CALLBACK(IngestProgress, cancel)
  KORVEL_CALLBACK(IngestProgress, dismiss)
  KORVEL_CALLBACK(IngestProgress, eject)
  KORVEL_CALLBACK(IngestProgress, open_sheets)
  KORVEL_CALLBACK(IngestProgress, retry)
  // Raised by the window system's close request (refused by the view while `running`).
  KORVEL_CALLBACK(IngestProgress, close_requested)

 private:
  bridge::ListModel<bridge::DestCard> drive_cards_;
  bridge::ListModel<bridge::DestCard> cloud_cards_;
  bridge::ListModel<bridge::FileRow> file_rows_;
  bridge::ListModel<bridge::LogRow> log_rows_;
  QQuickWindow* window_ = nullptr;  // owned by this object
};

}  // namespace korvel::ingest
