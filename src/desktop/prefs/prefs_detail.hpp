// Small helpers shared by the Preferences controller's source files: its logger and the text
// conversions between the settings' UTF-8 strings and the window's strings. UI thread.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <array>
#include <string>
#include <vector>

#include "desktop/bridge/records_prefs.hpp"
#include "engine/media/color.hpp"
#include "engine/project/bundle.hpp"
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

// The Contact sheet page's token chips of a media kind (clamped to 0..2), in the kind's order.
QList<bridge::TokenInfo> sheet_tokens(int kind);
// The Color Profiles page's names of `list`, in its order: each profile's description, and where
// two entries share one, the file's name after it ("Studio (studio.icc)"; the whole path when
// the file names are equal too). The built-in spaces keep their plain names.
std::vector<std::string> profile_labels(const std::vector<media::color::ProfileChoice>& list);
// The made-up photo, video clip and audio recording the line previews are shown on.
std::array<project::Bundle, 3> preview_samples();

}  // namespace korvel::prefs::detail
