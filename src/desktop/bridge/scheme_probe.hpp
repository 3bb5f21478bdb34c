// The system's colour scheme, read from the desktop portal over D-Bus
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme: 1 dark, 2 light,
// 0 no preference). It reports the system's appearance, independent of what the shell forces on
// Korvel's windows; the shell writes Theme.dark from it while the preference follows the system.
//
// Blocking call with a short timeout; UI thread (or any thread with its own connection).
#pragma once

#include <QtDBus/QDBusConnection>

namespace korvel::bridge {

enum class ColorScheme { Unknown, Dark, Light };

// The portal's answer on `bus`; Unknown when there is no bus, no portal or no such setting.
ColorScheme system_color_scheme(const QDBusConnection& bus, int timeout_ms = 500);
ColorScheme system_color_scheme();

// True exactly when the system's scheme is dark; an undetermined scheme counts as light.
bool system_prefers_dark();

}  // namespace korvel::bridge
