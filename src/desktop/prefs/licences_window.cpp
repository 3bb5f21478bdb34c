/*
 * Creates the licences view from its QML, handing it the interface object, and deletes the window
 * together with that object.
 */
#include "desktop/prefs/licences_window.hpp"

#include <QtQuick/QQuickWindow>

#include "desktop/bridge/view.hpp"

namespace korvel::prefs {

LicencesWindow::LicencesWindow(QObject* parent) : QObject(parent) {}

LicencesWindow::~LicencesWindow() {
  delete window_;
}

std::expected<std::unique_ptr<LicencesWindow>, std::string> LicencesWindow::create(
    QQmlEngine& engine) {
  auto api = std::make_unique<LicencesWindow>();
  auto window = bridge::create_view(
      engine, QUrl(QStringLiteral("qrc:/Korvel/about/LicencesWindow.qml")), api.get());
  // Returning here destroys `api` with `window_` still null, which delete accepts.
  if (!window) return std::unexpected(window.error());
  api->window_ = *window;
  return api;
}

}  // namespace korvel::prefs
