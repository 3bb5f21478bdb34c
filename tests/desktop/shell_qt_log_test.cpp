// Qt's and QML's messages in Korvel's log, and the views loading without Qt's import-cycle
// warning.
#include <gtest/gtest.h>

#include <QtCore/QLoggingCategory>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "desktop/bridge/theme.hpp"
#include "desktop/shell/qt_log.hpp"
#include "engine/util/log.hpp"
#include "support/quick_engine.hpp"

// Links the statically built QML module into this test program; without it the engine has no
// Korvel types to find when the first test's QML says import Korvel.
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;

namespace {

void app() {
  test::quick_engine();
}

// Holds copies and not views, so a line can be compared long after the logger has reused its
// buffers.
struct Line {
  std::string target;
  spdlog::level::level_enum level;
  std::string text;
};

// Keeps every log line it is given.
class Collect : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Line> lines;

 protected:
  // The name and payload are views that last only for this call, so both are copied by pointer and
  // length. The base sink calls this with its mutex held, which is why push_back takes no lock of
  // its own.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                     std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

std::vector<std::string> g_qt_messages;

void keep_message(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_qt_messages.push_back(message.toStdString());
}

// The object outlives the component that made it. A QML error fails the test through EXPECT_TRUE
// but still returns null, so a caller that reads properties has to assert on the result first.
std::unique_ptr<QObject> create(QQmlEngine& engine, const char* qml) {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl(QStringLiteral("qrc:/test/Probe.qml")));
  std::unique_ptr<QObject> obj(component.create());
  EXPECT_TRUE(obj) << component.errorString().toStdString();
  return obj;
}

Q_LOGGING_CATEGORY(lcTest, "korvel.test")

}  // namespace

// Runs first: the module is loaded for the first time in this process here.
TEST(QtLog, TheToneHelpersLoadWithoutAnImportCycle) {
  app();
  // Set before the engine exists, so whatever Qt says while it loads the module is collected. The
  // former handler goes back before the checks, and keep_message then gets nothing more.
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
  // No QML is loaded again here: the danger binding itself has to run again when the scheme flips,
  // or the old colour would differ from the theme's.
  theme->set_dark(!theme->dark());
  EXPECT_EQ(obj->property("danger").value<QColor>(), theme->danger()) << "follows the scheme";
}

TEST(QtLog, QtAndQmlMessagesBecomeLogLinesAtTheirLevel) {
  app();
  auto sink = std::make_shared<Collect>();
  log::init(std::nullopt, log::Filter::parse("debug"), log::Style::Never);
  log::set_extra_sink(sink);
  qt_log::install();

  qDebug("a debug message");
  qInfo("an info message");
  qWarning("a warning");
  qCritical("a critical message");
  qCWarning(lcTest, "a warning of a category");
  QQmlEngine engine;
  auto obj = create(engine, R"(
import QtQml
QtObject {
  property int broken: no_such_name + 1
  Component.onCompleted: console.warn("said by a view")
})");

  // Detached before the lines are read, so nothing is added to the vector during the search. The
  // null handler on the next line gives Qt its default output back for later tests.
  log::set_extra_sink(nullptr);
  qInstallMessageHandler(nullptr);
  struct Want {
    spdlog::level::level_enum level;
    const char* text;
  } wants[] = {
      {spdlog::level::debug, "a debug message"},
      {spdlog::level::info, "an info message"},
      {spdlog::level::warn, "a warning"},
      {spdlog::level::err, "a critical message"},
      {spdlog::level::warn, "korvel.test: a warning of a category"},
      {spdlog::level::warn, "ReferenceError: no_such_name is not defined"},
      {spdlog::level::warn, "said by a view"},
  };
  for (const auto& want : wants) {
    bool seen = false;
    // Looks for a fragment at the exact level and target, since a QML message may carry its file
    // and position around the text. Order and other lines do not matter.
    for (const auto& line : sink->lines) {
      if (line.target == "korvel::qt" && line.level == want.level &&
          line.text.find(want.text) != std::string::npos) {
        seen = true;
      }
    }
    EXPECT_TRUE(seen) << want.text;
  }
}
