// Small helpers shared by the Preferences controller's source files: its logger and the text
// conversions between the settings' UTF-8 strings and the window's strings. UI thread.
#pragma once

#include <QtCore/QString>
#include <string>

#include "engine/util/log.hpp"

namespace korvel::prefs::detail {

inline auto logger() {
  return log::get("korvel::prefs");
}
inline QString q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string s8(const QString& s) {
  return s.toStdString();
}

}  // namespace korvel::prefs::detail
