// Korvel's own icon: a 256 × 256 PNG with alpha held in the program at :/app/korvel.png,
// rendered at build time from resources/korvel.svg. UI thread only.
#pragma once

#include <QtGui/QIcon>

namespace korvel::app_icon {

// The icon; a null icon when the program lacks it.
QIcon icon();

// Makes it the icon of every window of the application, those open and those made later
// (QGuiApplication::setWindowIcon), so the window manager shows it (_NET_WM_ICON on X11). False,
// with an error logged, when the program lacks it. Needs the QGuiApplication.
bool install();

}  // namespace korvel::app_icon
