#include "loupe_stand_in.hpp"

#include <QtQuick/QQuickWindow>

using korvel::app::LoupeWindow;

namespace {

template <typename T>
QList<T> records(const QVariantList& rows) {
  QList<T> out;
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
