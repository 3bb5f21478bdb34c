#include "desktop/shell/winpos.hpp"

#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace korvel::winpos {

namespace {
// The handle is per thread: a main window recorded on the UI thread resolves only there.
thread_local QPointer<QWindow> main_window;
thread_local bool recorded = false;

// One axis of clamped(): the start of a span of `length` moved into [lo, lo + room).
int clamp_axis(int start, int length, int lo, int room) {
  if (length >= room) return lo;
  return std::clamp(start, lo, lo + room - length);
}
}  // namespace

void set_main(QWindow* main) {
  main_window = main;
  recorded = main != nullptr;
}

Rect centered(const Rect& main, int width, int height) {
  // Integer division truncates toward zero, as wanted for negative differences.
  return {main.x + (main.width - width) / 2, main.y + (main.height - height) / 2, width, height};
}

Rect clamped(const Rect& r, const Rect& screen) {
  return {clamp_axis(r.x, r.width, screen.x, screen.width),
          clamp_axis(r.y, r.height, screen.y, screen.height), r.width, r.height};
}

Rect placed(const Rect& main, int width, int height, const Rect& screen) {
  return clamped(centered(main, width, height), screen);
}

bool center(QWindow* window) {
  if (!window) return false;
  const int w = window->width(), h = window->height();
  if (w <= 0 || h <= 0) return false;
  if (!recorded || main_window.isNull() || main_window == window) return false;
  QWindow* main = main_window.data();
  Rect r = centered({main->x(), main->y(), main->width(), main->height()}, w, h);
  if (const QScreen* screen = main->screen()) {
    // The frame must fit too: clamp the frame's rectangle, then step back to the client area.
    // Before the first show the margins are zero and only the client area is clamped.
    const QMargins m = window->frameMargins();
    const QRect avail = screen->availableGeometry();
    const Rect frame =
        clamped({r.x - m.left(), r.y - m.top(), w + m.left() + m.right(), h + m.top() + m.bottom()},
                {avail.x(), avail.y(), avail.width(), avail.height()});
    r.x = frame.x + m.left();
    r.y = frame.y + m.top();
  }
  window->setPosition(r.x, r.y);
  return true;
}

void bring_forward(QWindow& window) {
  window.show();
  window.raise();
  window.requestActivate();
}

bool present(QWindow& window) {
  if (window.isVisible()) {
    bring_forward(window);
    return true;
  }
  const bool centred = center(&window);
  bring_forward(window);
  if (!centred) center(&window);
  return window.isVisible();
}

}  // namespace korvel::winpos
