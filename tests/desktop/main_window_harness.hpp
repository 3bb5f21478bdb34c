// What the tests of the main window share: one application and QML engine for the test program
// (offscreen), item lookup by objectName, the global state objects, item rectangles in window
// coordinates, and PNG renderings of the window for looking at them (KORVEL_UI_SHOTS).
#pragma once

#include <QtCore/QDir>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include "support/quick_engine.hpp"

namespace korvel::test {

inline QQmlEngine& engine() {
  return quick_engine();
}

// The first object named `name` at or below `root`, through object and visual children.
inline QObject* find(QObject* root, const QString& name) {
  return find_object(root, name);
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
