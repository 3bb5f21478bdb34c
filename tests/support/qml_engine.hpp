// The QML engine of desktop tests that build views: one QGuiApplication on the offscreen
// platform and one engine that finds the Korvel module and draws its icons, made on first use
// and never destroyed (Qt's teardown must not run among the exit handlers of static objects).
// The test program links the Korvel module's static plugin and imports it
// (Q_IMPORT_QML_PLUGIN(KorvelPlugin)). UI (main) thread only.
#pragma once

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>

#include "desktop/bridge/icon_provider.hpp"

namespace korvel::test {

inline QQmlEngine& qml_engine() {
  static int argc = 3;
  static char a0[] = "korvel-view-test", a1[] = "-platform", a2[] = "offscreen";
  static char* argv[] = {a0, a1, a2, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  static auto* engine = [] {
    auto* e = new QQmlEngine;
    e->addImportPath(QStringLiteral("qrc:/"));
    bridge::install_icon_provider(*e);
    return e;
  }();
  (void)app;
  return *engine;
}

}  // namespace korvel::test
