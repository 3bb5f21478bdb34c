/*
 * Makes the progress window's interface object together with its QML view and deletes the view
 * when the object goes.
 */
#include "desktop/ingest/ingest_progress.hpp"

#include <QtQuick/QQuickWindow>

#include "desktop/bridge/view.hpp"

namespace korvel::ingest {

IngestProgress::IngestProgress(QObject* parent) : QObject(parent) {}

IngestProgress::~IngestProgress() {
  delete window_;
}

std::unique_ptr<IngestProgress> IngestProgress::create(QQmlEngine& engine) {
  auto api = std::make_unique<IngestProgress>();
  api->window_ =
      bridge::create_view(engine, QStringLiteral("qrc:/Korvel/progress/ProgressWindow.qml"),
                          api.get(), "korvel::ingest", "transfer window");
  // Returning here destroys the interface just made; window_ is null then, so its destructor
  // deletes nothing.
  if (!api->window_) return nullptr;
  return api;
}

}  // namespace korvel::ingest
