// What the tests of the main window share: one application and QML engine for the test program
// (offscreen), item lookup by objectName, the global state objects, item rectangles in window
// coordinates, and PNG renderings of the window for looking at them (KORVEL_UI_SHOTS).
#pragma once

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include "desktop/bridge/icon_provider.hpp"

namespace korvel::test {

inline QQmlEngine& engine() {
  static int argc = 3;
  static char a0[] = "main_window_test", a1[] = "-platform", a2[] = "offscreen";
  static char* argv[] = {a0, a1, a2, nullptr};
  // Never destroyed: Qt's teardown must not run among the exit handlers of static objects.
  static auto* app = new QGuiApplication(argc, argv);
  static auto* e = [] {
    auto* engine = new QQmlEngine;
    engine->addImportPath(QStringLiteral("qrc:/"));
    bridge::install_icon_provider(*engine);
    return engine;
  }();
  (void)app;
  return *e;
}

// The first object named `name` at or below `root`, through object and visual children.
inline QObject* find(QObject* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QObject* c : root->children()) {
    if (auto* hit = find(c, name)) return hit;
  }
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* c : item->childItems()) {
      if (auto* hit = find(c, name)) return hit;
    }
  }
  return nullptr;
}

inline QQuickItem* find_item(QObject* root, const QString& name) {
  return qobject_cast<QQuickItem*>(find(root, name));
}

template <typename T>
T* global(const char* name) {
  return engine().singletonInstance<T*>(qmlTypeId("Korvel", 1, 0, name));
}

inline QRectF in_window(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// With KORVEL_UI_SHOTS naming a folder, saves the window as <folder>/<name>.png.
inline void shot(QQuickWindow* window, const QString& name) {
  const QString dir = qEnvironmentVariable("KORVEL_UI_SHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace korvel::test
