// Small helpers shared by the Preferences controller's source files: its logger and the text
// conversions between the settings' UTF-8 strings and the window's strings, and showing a
// window. UI thread.
#pragma once

#include <QtCore/QString>
#include <string>

#include <QtGui/QWindow>

#include "desktop/shell/winpos.hpp"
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

// Shows a window of these controllers: one already shown comes to the front where it is; one
// opening from hidden is centred over the main window (once more after showing when it had no
// size yet). False when the window stayed hidden.
inline bool present(QWindow& w) {
  if (w.isVisible()) {
    w.show();
    w.raise();
    w.requestActivate();
    return true;
  }
  const bool centred = winpos::center(&w);
  w.show();
  if (!centred) winpos::center(&w);
  return w.isVisible();
}

}  // namespace korvel::prefs::detail
