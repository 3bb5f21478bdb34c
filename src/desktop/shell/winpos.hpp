// winpos: centres a window over the main window, inside the screen. UI thread only.
//
// The start-up records the main window with set_main() right after building it; center() then
// places another window so that its centre lies over the main window's centre (physical pixels,
// rounding toward zero), moved as little as needed to lie inside the available geometry of the
// main window's screen (frame included, once the window manager has told the frame): a main
// window in a corner does not push a dialog off the screen. A window larger than the screen
// along an axis starts at the screen's edge on that axis, so its title bar and top-left controls
// stay reachable. Every missing precondition (no size yet, no main window recorded, main window
// gone, called on another thread) makes center() return false and move nothing; callers centre,
// show, and centre once more when the first call returned false.
#pragma once

class QWindow;

namespace korvel::winpos {

void set_main(QWindow* main);
bool center(QWindow* window);
// Shows the window where it is and brings it to the front with the keyboard focus: a window asked
// for again while it is open behind another comes forward instead of staying hidden.
void bring_forward(QWindow& window);
// Shows a window of the program: one already shown comes to the front where it is; one opening
// from hidden is centred over the main window (once more after showing when it had no size yet).
// False when the window stayed hidden (the window system or the window itself refused it), which
// the caller logs as its window's failure to show.
bool present(QWindow& window);

struct Rect {
  int x, y, width, height;
};
// The position (x, y) of a window of `width`×`height` centred over `main`.
Rect centered(const Rect& main, int width, int height);
// `r` moved the least distance that puts it inside `screen`; along an axis where `r` is larger
// than `screen` it starts at the screen's edge. The size never changes.
Rect clamped(const Rect& r, const Rect& screen);
// The window of `width`×`height` centred over `main` and clamped to `screen`.
Rect placed(const Rect& main, int width, int height, const Rect& screen);

}  // namespace korvel::winpos
