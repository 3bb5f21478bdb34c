// The accessible interface of every Qt Quick Controls scroll bar (ScrollBar, and PaneScrollBar on
// its template): the role scroll bar, its position as the value (0 to 1 − size, the step its
// `stepSize` or a tenth), and two actions, Increase and Decrease, each listed once, which scroll
// as the scroll bar's own increase() and decrease() do. A value set by assistive technology
// scrolls there.
//
// Qt Quick 6.4 lists a scroll bar's Increase and Decrease twice (once for the role, once for the
// handlers the control connects itself) and reads a value, minimum and maximum that a scroll bar
// does not have (0, 0 and 0), so the actions seem to do nothing.
//
// UI thread only; assistive technology reads the interface on the UI thread.
#pragma once

namespace korvel::bridge {

// Installs the interface for every scroll bar made afterwards; once per process, any number of
// calls. It must run before the first window's scroll bars are made (create_view calls it).
void install_scroll_bar_accessible();

}  // namespace korvel::bridge
