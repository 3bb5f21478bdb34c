/*
 * Routes Qt's messages into the `korvel::qt` log: after install(), Qt calls handle() on whichever
 * thread emits a message.
 */
#include "desktop/shell/qt_log.hpp"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstring>
#include <string>

#include "engine/util/log.hpp"

namespace korvel::qt_log {

namespace {

spdlog::level::level_enum level_of(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return spdlog::level::debug;
    case QtInfoMsg:
      return spdlog::level::info;
    case QtWarningMsg:
      return spdlog::level::warn;
    case QtCriticalMsg:
      return spdlog::level::err;
    case QtFatalMsg:
      return spdlog::level::critical;
  }
  return spdlog::level::warn;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  static const auto logger = log::get("korvel::qt");
  const auto level = level_of(type);
  // Checked first, so a dropped message costs no string conversion.
  if (!logger->should_log(level)) return;
  std::string text = message.toStdString();
  // Uncategorised messages carry "default" and get no prefix; one from `qt.qml` becomes "qt.qml:
  // text".
  if (context.category && std::strcmp(context.category, "default") != 0) {
    text = std::string(context.category) + ": " + text;
  }
  // Passed as an argument, so braces in the message aren't parsed as format fields.
  logger->log(level, "{}", text);
}

}  // namespace

void install() {
  qInstallMessageHandler(handle);
}

}  // namespace korvel::qt_log
