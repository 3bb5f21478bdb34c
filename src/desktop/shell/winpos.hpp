// winpos: centres a window over the main window. UI thread only.
//
// The start-up records the main window with set_main() right after building it; center() then
// places another window so that its centre lies over the main window's centre (physical pixels,
// rounding toward zero). Every missing precondition (no size yet, no main window recorded, main
// window gone, called on another thread) makes center() return false and move nothing; callers
// centre, show, and centre once more when the first call returned false.
#pragma once

class QWindow;

namespace korvel::winpos {

void set_main(QWindow* main);
bool center(QWindow* window);

struct Rect {
  int x, y, width, height;
};
// The position (x, y) of a window of `width`×`height` centred over `main`.
Rect centered(const Rect& main, int width, int height);

}  // namespace korvel::winpos
