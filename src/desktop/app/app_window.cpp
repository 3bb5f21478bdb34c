#include "desktop/app/app_window.hpp"

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include "engine/util/log.hpp"

namespace korvel::app {

AppWindow::AppWindow(QObject* parent) : QObject(parent) {}

AppWindow::~AppWindow() {
  delete window_;
}

std::unique_ptr<AppWindow> AppWindow::create(QQmlEngine& engine) {
  auto api = std::make_unique<AppWindow>();
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Korvel/main/MainWindow.qml")));
  if (!component.isReady()) {
    for (const auto& e : component.errors())
      log::get("korvel")->error("{}", e.toString().toStdString());
    // Qt 6.4 crashes when a component with errors is asked for its required properties.
    log::get("korvel")->error("cannot create the main window: {}",
                              component.errorString().toStdString());
    return nullptr;
  }
  QObject* obj = component.createWithInitialProperties(
      {{QStringLiteral("api"), QVariant::fromValue(api.get())}});
  auto* window = qobject_cast<QQuickWindow*>(obj);
  if (!window) {
    log::get("korvel")->error("cannot create the main window: {}",
                              component.errorString().toStdString());
    delete obj;
    return nullptr;
  }
  api->window_ = window;
  return api;
}

int AppWindow::run() {
  if (!window_) return 1;
  window_->show();
  const int code = QGuiApplication::exec();
  window_->hide();
  return code;
}

}  // namespace korvel::app
