// The ICC profile of the main display on a Linux desktop.
//
// First the X11 root window's `_ICC_PROFILE` property (the ICC Profiles in X convention, set by
// colord's session daemon, GNOME and KDE colour management and by tools such as dispwin), then the
// default profile that colord (org.freedesktop.ColorManager on the system bus) assigns to the first
// display device, else none. Any thread; each call opens and closes its own connections, and each
// D-Bus call waits at most one second.
#pragma once

#include <optional>
#include <string>

namespace korvel::system {

std::optional<std::string> display_icc();

// The two sources on their own (for tests and diagnostics).
std::optional<std::string> x11_root_icc();
std::optional<std::string> colord_display_icc();

}  // namespace korvel::system
