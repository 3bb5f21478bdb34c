// The colour scheme of every window: Light or Dark as the preferences force it, or the system's
// scheme (the desktop portal) while they follow the system. Qt Quick windows do not follow the
// system by themselves, so while the preference is System the start-up re-reads the portal every
// 2 s. UI thread only.
#pragma once

#include "engine/settings/preferences.hpp"

class QQmlEngine;

namespace korvel::appearance {

// True when the windows should be drawn dark for `appearance`, asking the system when it is System.
bool wants_dark(settings::Appearance appearance);
// Writes Theme.dark of `engine` from the preference.
void apply(QQmlEngine& engine, settings::Appearance appearance);

}  // namespace korvel::appearance
