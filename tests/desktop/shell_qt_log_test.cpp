// The views load without Qt's import-cycle warning.
#include <gtest/gtest.h>

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>
#include <string>
#include <vector>

#include "desktop/bridge/theme.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;

namespace {

QGuiApplication& app() {
  static int argc = 3;
  static char a0[] = "shell_qt_log_test", a1[] = "-platform", a2[] = "offscreen";
  static char* argv[] = {a0, a1, a2, nullptr};
  // Never destroyed: Qt's teardown must not run among the exit handlers of static objects.
  static auto* a = new QGuiApplication(argc, argv);
  return *a;
}

std::vector<std::string> g_qt_messages;

void keep_message(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_qt_messages.push_back(message.toStdString());
}

std::unique_ptr<QObject> create(QQmlEngine& engine, const char* qml) {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl(QStringLiteral("qrc:/test/Probe.qml")));
  std::unique_ptr<QObject> obj(component.create());
  EXPECT_TRUE(obj) << component.errorString().toStdString();
  return obj;
}

}  // namespace

// The module is loaded for the first time in this process here.
TEST(QtLog, TheToneHelpersLoadWithoutAnImportCycle) {
  app();
  QtMessageHandler before = qInstallMessageHandler(keep_message);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  auto obj = create(engine, R"(
import QtQuick
import Korvel
QtObject {
  property color danger: Tint.of(3)
  property color success: Tones.color(1)
})");
  qInstallMessageHandler(before);
  for (const auto& m : g_qt_messages) {
    EXPECT_EQ(m.find("Cyclic dependency"), std::string::npos) << m;
  }
  ASSERT_TRUE(obj);
  auto* theme = bridge::Theme::of(engine);
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(obj->property("danger").value<QColor>(), theme->danger());
  EXPECT_EQ(obj->property("success").value<QColor>(), theme->success());
  theme->set_dark(!theme->dark());
  EXPECT_EQ(obj->property("danger").value<QColor>(), theme->danger()) << "follows the scheme";
}
