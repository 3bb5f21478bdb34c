// The colour scheme of every window: Light or Dark as the preferences force it, or the system's
// scheme (the desktop portal) while they follow the system. Qt Quick windows do not follow the
// system by themselves, so while the preference is System the start-up re-reads the portal every
// 2 s. `Theme` exists only once the QML module has been loaded (by creating the first window),
// so the start-up applies the preference after creating a window and before showing it: the
// first frame has the right scheme. UI thread only.
#pragma once

#include "engine/settings/preferences.hpp"

class QQmlEngine;

namespace korvel::appearance {

// True when the windows should be drawn dark for `appearance`, asking the system when it is System.
bool wants_dark(settings::Appearance appearance);
// Writes Theme.dark of `engine` from the preference. False, with a warning logged, while the
// engine has no `Theme` yet.
bool apply(QQmlEngine& engine, settings::Appearance appearance);

}  // namespace korvel::appearance
