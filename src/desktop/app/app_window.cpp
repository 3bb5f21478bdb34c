/*
 * Builds the main window from its QML file, turns its close event into the quit signal and runs
 * the event loop while it is shown. create has to succeed before run, which returns 1 at once
 * without a window.
 */
#include "desktop/app/app_window.hpp"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>

#include "desktop/bridge/view.hpp"

namespace korvel::app {

AppWindow::AppWindow(QObject* parent) : QObject(parent) {}

AppWindow::~AppWindow() {
  delete window_;
}

std::unique_ptr<AppWindow> AppWindow::create(QQmlEngine& engine) {
  auto api = std::make_unique<AppWindow>();
  api->window_ = bridge::create_view(engine, QStringLiteral("qrc:/Korvel/main/MainWindow.qml"),
                                     api.get(), "korvel", "main window");
  if (!api->window_) return nullptr;
  // Installed after window_ is set, because eventFilter recognises the close event by comparing
  // the watched object with window_.
  api->window_->installEventFilter(api.get());
  return api;
}

bool AppWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::Close)
    return QObject::eventFilter(watched, event);
  event->ignore();
  closing_ = true;
  emit quit();
  closing_ = false;
  return true;
}

int AppWindow::run() {
  if (!window_) return 1;
  window_->show();
  const int code = QGuiApplication::exec();
  window_->hide();
  return code;
}

}  // namespace korvel::app
