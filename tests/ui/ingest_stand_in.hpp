// Stand-in handlers for the two result callbacks of IngestDialog in the Qt Quick Tests, so the
// Ingest window can be driven before its controller exists: the QML side installs a script
// function as the handler of `accepts_drop` (zone, text, list of URL strings → bool) or of
// `volume_payload` (tile index → string), and removes both again with `clear`; it also fills the
// window's models from lists of records (Probe.record) and rewrites one Shift times row. UI thread
// only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantList>
#include <QtQml/QJSValue>

class QQmlEngine;

namespace korvel::ingest {
class IngestDialog;
}

class IngestStandIn : public QObject {
  Q_OBJECT

 public:
  void attach(QQmlEngine& engine) { engine_ = &engine; }

  Q_INVOKABLE void accept_with(korvel::ingest::IngestDialog* api, const QJSValue& fn);
  Q_INVOKABLE void payload_with(korvel::ingest::IngestDialog* api, const QJSValue& fn);
  Q_INVOKABLE void clear(korvel::ingest::IngestDialog* api);

  // Replace the window's `volumes`, `rows`, `dest_warnings`, `health_lines` or `shift_rows` with
  // these records (VolumeTile, TypeRow, DestWarning, HealthLine, ShiftRow); entries of another
  // type are left out.
  Q_INVOKABLE void set_volumes(korvel::ingest::IngestDialog* api, const QVariantList& rows);
  Q_INVOKABLE void set_rows(korvel::ingest::IngestDialog* api, const QVariantList& rows);
  Q_INVOKABLE void set_dest_warnings(korvel::ingest::IngestDialog* api, const QVariantList& rows);
  Q_INVOKABLE void set_health_lines(korvel::ingest::IngestDialog* api, const QVariantList& rows);
  Q_INVOKABLE void set_shift_rows(korvel::ingest::IngestDialog* api, const QVariantList& rows);
  // Writes one ShiftRow in place, as the controller's edit handlers do.
  Q_INVOKABLE void set_shift_row(korvel::ingest::IngestDialog* api, int index, const QVariant& row);

 private:
  QQmlEngine* engine_ = nullptr;
};
