/*
 * Creates LoupeWindow objects for QML tests, owns them in windows_ and converts script data for
 * their setters. Scripts get raw pointers, which dangle once windows_ is cleared. create returns
 * null before attach has run and again after the engine is destroyed.
 */
#include "loupe_stand_in.hpp"

#include <QtCore/QVariantMap>
#include <QtQuick/QQuickWindow>

using korvel::app::LoupeWindow;

namespace {

template <typename T>
QList<T> records(const QVariantList& rows) {
  QList<T> out;
  // Nothing is filtered here: an entry that cannot convert becomes a default record, so the count
  // and positions match the input.
  for (const QVariant& row : rows) out.append(row.value<T>());
  return out;
}

}  // namespace

LoupeStandIn::LoupeStandIn() = default;
LoupeStandIn::~LoupeStandIn() = default;

LoupeWindow* LoupeStandIn::create() {
  if (!engine_) return nullptr;
  auto api = LoupeWindow::create(*engine_);
  if (!api) return nullptr;
  // A parentless object returned from an invokable method would otherwise belong to the script
  // engine, whose garbage collector could delete it while windows_ still holds it.
  QQmlEngine::setObjectOwnership(api.get(), QQmlEngine::CppOwnership);
  windows_.push_back(std::move(api));
  return windows_.back().get();
}

QQuickWindow* LoupeStandIn::view(LoupeWindow* api) const {
  return api ? api->window() : nullptr;
}

void LoupeStandIn::attach(QQmlEngine& engine) {
  engine_ = &engine;
  connect(&engine, &QObject::destroyed, this, [this] {
    // Each pointer is released before the clear, which would otherwise delete the windows.
    for (auto& w : windows_) (void)w.release();
    windows_.clear();
    engine_ = nullptr;
  });
}

void LoupeStandIn::set_strip_cells(LoupeWindow* api, const QVariantList& rows) {
  if (api) api->set_strip_cells(records<korvel::bridge::CellData>(rows));
}

void LoupeStandIn::set_lanes(LoupeWindow* api, const QVariantList& rows) {
  if (api) api->set_lanes(records<korvel::bridge::AudioLane>(rows));
}

void LoupeStandIn::set_ruler(LoupeWindow* api, const QVariantList& rows) {
  if (api) api->set_ruler(records<korvel::bridge::RulerTick>(rows));
}

void LoupeStandIn::set_all_lanes(LoupeWindow* api, const QVariantList& rows) {
  if (api) api->set_all_lanes(records<korvel::bridge::AudioLane>(rows));
}

void LoupeStandIn::set_meta_rows(LoupeWindow* api, const QVariantList& rows) {
  if (api) api->set_meta_rows(records<korvel::bridge::MetaRow>(rows));
}

// Missing keys give empty strings or no rows. For example, { title: "File", rows: [{ label: "ISO",
// value: 100 }] } becomes one section with one row, "ISO" and "100".
void LoupeStandIn::set_info_sections(LoupeWindow* api, const QVariantList& sections) {
  if (!api) return;
  QList<korvel::bridge::InfoSection> out;
  for (const QVariant& s : sections) {
    const QVariantMap m = s.toMap();
    QList<korvel::bridge::InfoRow> rows;
    for (const QVariant& r : m.value(QStringLiteral("rows")).toList()) {
      const QVariantMap f = r.toMap();
      korvel::bridge::InfoRow row;
      row.label = f.value(QStringLiteral("label")).toString();
      row.value = f.value(QStringLiteral("value")).toString();
      rows.append(row);
    }
    korvel::bridge::InfoSection section;
    section.title = m.value(QStringLiteral("title")).toString();
    section.rows = korvel::bridge::Nested<korvel::bridge::InfoRow>(std::move(rows));
    out.append(section);
  }
  api->set_info_sections(std::move(out));
}

void LoupeStandIn::answer_keep(LoupeWindow* api, const QString& answer) {
  // The answer is captured by copy because the handler runs after this call has returned; both
  // handler arguments are ignored.
  if (api) api->on_meta_keep([answer](int, const QString&) { return answer; });
}

void LoupeStandIn::answer_chip_typing(LoupeWindow* api, bool answer) {
  if (api) api->on_meta_chip_typing([answer](int, const QString&) { return answer; });
}
