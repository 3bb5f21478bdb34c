// The QML engine of desktop tests that build window views: one QGuiApplication on the offscreen
// platform and one engine with the Korvel module and the icon provider, both made on first use
// and never destroyed (Qt's teardown must not run among the exit handlers of static objects);
// and finding a view's items by object name and pressing a message box's buttons. UI (main) thread
// only.
#pragma once

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/bridge/icon_provider.hpp"
#include "desktop/shell/startup.hpp"

namespace korvel::test {

// The offscreen screen is 800 x 600 unless KORVEL_TEST_SCREEN ("1920x1200") asks for another
// size before the first call: then the platform reads a screen of that size from a file written
// to the temporary folder.
// The windows' update pacing, as the program sets it before its application object. Set while
// the test program starts, before any thread of it runs: a setenv beside another thread's getenv
// (GLib's D-Bus thread reads the environment) can free the table that thread walks.
inline const bool paced_window_updates = (startup::pace_window_updates(), true);

inline QQmlEngine& quick_engine() {
  static int argc = 3;
  static char a0[] = "korvel-test", a1[] = "-platform";
  static std::string platform = [] {
    const QByteArray size = qgetenv("KORVEL_TEST_SCREEN");
    const auto wh = size.split('x');
    if (wh.size() != 2) return std::string("offscreen");
    const std::string path =
        (std::filesystem::temp_directory_path() / ("korvel-screen-" + size.toStdString() + ".json"))
            .string();
    std::ofstream(path) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": )"
                        << wh[0].toInt() << R"(, "height": )" << wh[1].toInt()
                        << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    return "offscreen:configfile=" + path;
  }();
  static char* argv[] = {a0, a1, platform.data(), nullptr};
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

// The first object named `name` at or below `root`, through QObject children and visual
// children; null when there is none.
inline QObject* find_object(QObject* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QObject* c : root->children()) {
    if (auto* hit = find_object(c, name)) return hit;
  }
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* c : item->childItems()) {
      if (auto* hit = find_object(c, name)) return hit;
    }
  }
  return nullptr;
}

// Presses the button labelled `label` of a message box (a window made by dialogs::); false when
// the box is not a window or has no such button.
inline bool press_box_button(QObject* box, const QString& label) {
  auto* w = qobject_cast<QQuickWindow*>(box);
  if (!w) return false;
  QObject* button = find_object(w->contentItem(), QStringLiteral("button:") + label);
  if (!button) return false;
  return QMetaObject::invokeMethod(button, "clicked");
}

}  // namespace korvel::test
