#include "desktop/app/loupe_window.hpp"

#include <QtCore/QMetaObject>
#include <QtQuick/QQuickWindow>

#include "desktop/bridge/view.hpp"

namespace korvel::app {

LoupeWindow::LoupeWindow(QObject* parent) : QObject(parent) {}

LoupeWindow::~LoupeWindow() {
  delete window_;
}

std::unique_ptr<LoupeWindow> LoupeWindow::create(QQmlEngine& engine) {
  auto api = std::make_unique<LoupeWindow>();
  api->window_ = bridge::create_view(engine, QStringLiteral("qrc:/Korvel/loupe/LoupeWindow.qml"),
                                     api.get(), "korvel", "loupe window");
  if (!api->window_) return nullptr;
  return api;
}

QStringList LoupeWindow::speed_choices() {
  return {QStringLiteral("½×"), QStringLiteral("1×"), QStringLiteral("2×"), QStringLiteral("4×")};
}

QList<qreal> LoupeWindow::zoom_levels() {
  return {0.25, 0.5, 0.75, 1, 2, 3, 4, 5, 6, 7};
}

qreal LoupeWindow::zoom() const {
  static const QList<qreal> levels = zoom_levels();
  return zoom_step_ >= 0 && zoom_step_ < levels.size() ? levels.at(zoom_step_) : 0;
}

void LoupeWindow::reveal() {
  if (window_) QMetaObject::invokeMethod(window_, "reveal");
}

}  // namespace korvel::app
