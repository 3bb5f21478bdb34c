/*
 * Passes QML test input on to an IngestDialog: script functions are wrapped in closures and
 * installed as its handlers, and variant lists become typed lists before they reach its setters. A
 * null api turns each call into a no-op. Only accept_with needs the engine, so attach must come
 * first or it installs nothing.
 */
#include "ingest_stand_in.hpp"

#include <QtQml/QJSEngine>
#include <QtQml/QQmlEngine>

#include "desktop/ingest/ingest_dialog.hpp"

namespace bridge = korvel::bridge;
using korvel::ingest::DropTarget;
using korvel::ingest::IngestDialog;

namespace {

template <typename T>
QList<T> records(const QVariantList& rows) {
  QList<T> out;
  for (const QVariant& v : rows) {
    // The type must match exactly, because value<T>() would turn a foreign entry into a default
    // record. Three entries with one plain map among them give two records, so later ones move up.
    if (v.metaType() == QMetaType::fromType<T>()) out.append(v.value<T>());
  }
  return out;
}

}  // namespace

void IngestStandIn::accept_with(IngestDialog* api, const QJSValue& fn) {
  if (!api || !engine_) return;
  QQmlEngine* engine = engine_;
  // The closure keeps a raw engine pointer, so the engine must outlive the installed handler.
  api->on_accepts_drop(
      [engine, fn](DropTarget zone, const QString& text, const QList<QUrl>& urls) mutable {
        QJSValue list = engine->newArray(static_cast<uint>(urls.size()));
        for (qsizetype i = 0; i < urls.size(); ++i) {
          list.setProperty(static_cast<quint32>(i), urls[i].toString());
        }
        // The zone reaches the script as its integer value. A script that returns nothing gives
        // undefined, which counts as false.
        return fn.call({QJSValue(static_cast<int>(zone)), QJSValue(text), list}).toBool();
      });
}

void IngestStandIn::payload_with(IngestDialog* api, const QJSValue& fn) {
  if (!api) return;
  // A script that returns nothing yields the text "undefined", so an empty payload needs an
  // explicit "".
  api->on_volume_payload([fn](int tile) mutable { return fn.call({QJSValue(tile)}).toString(); });
}

void IngestStandIn::clear(IngestDialog* api) {
  if (!api) return;
  api->on_accepts_drop(nullptr);
  api->on_volume_payload(nullptr);
}

void IngestStandIn::set_volumes(IngestDialog* api, const QVariantList& rows) {
  if (api) api->set_volumes(records<bridge::VolumeTile>(rows));
}

void IngestStandIn::set_rows(IngestDialog* api, const QVariantList& rows) {
  if (api) api->set_rows(records<bridge::TypeRow>(rows));
}

void IngestStandIn::set_dest_warnings(IngestDialog* api, const QVariantList& rows) {
  if (api) api->set_dest_warnings(records<bridge::DestWarning>(rows));
}

void IngestStandIn::set_health_lines(IngestDialog* api, const QVariantList& rows) {
  if (api) api->set_health_lines(records<bridge::HealthLine>(rows));
}

void IngestStandIn::set_shift_rows(IngestDialog* api, const QVariantList& rows) {
  if (api) api->set_shift_rows(records<bridge::ShiftRow>(rows));
}

void IngestStandIn::set_shift_row(IngestDialog* api, int index, const QVariant& row) {
  if (api && row.metaType() == QMetaType::fromType<bridge::ShiftRow>()) {
    api->shift_rows().set(index, row.value<bridge::ShiftRow>());
  }
}
