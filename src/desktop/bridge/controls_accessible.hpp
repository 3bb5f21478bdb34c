// The accessible interfaces of the Qt Quick Controls that the windows use where Qt Quick 6.4's own
// interfaces mislead assistive technology:
//
// - Every button of the Controls (the drawn menu bar's titles and the menus' items, AbstractButton
//   and its derived types) has one action, the default (press) action, which clicks it as the
//   Space key does: a title opens or closes its menu, an item runs its action (checking a
//   checkable one) and closes its menu. It does nothing while the button is disabled. Its role
//   and name are the control's, its check state the control's `checkable` and `checked`, and it
//   is heard focused while it holds the active focus. Qt Quick gives a menu item or a menu title
//   no press at all, only a focus action.
// - Every scroll bar (ScrollBar, and PaneScrollBar on its template) has the role scroll bar, its
//   position as the value (0 to 1 − size, the step its `stepSize` or a tenth), and two actions,
//   Increase and Decrease, each listed once, which scroll as the scroll bar's own increase() and
//   decrease() do; a value set by assistive technology scrolls there. A scroll bar with nothing
//   to scroll (its content fits) has neither a value nor an action: the platform bridges offer
//   Increase and Decrease on any element with a value interface, and there they would do
//   nothing. Qt Quick lists a scroll bar's Increase and Decrease twice (once for the role, once
//   for the handlers the control connects itself) and reads a value, minimum and maximum that a
//   scroll bar does not have (0, 0 and 0).
//
// UI thread only; assistive technology reads the interfaces on the UI thread.
#pragma once

namespace korvel::bridge {

// Installs the interfaces for every such control made afterwards, and those of the text inputs
// (text_accessible); once per process, any number of calls. It must run before the first window's
// controls are made (create_view calls it, and so do the UI tests' runner).
void install_controls_accessible();

}  // namespace korvel::bridge
