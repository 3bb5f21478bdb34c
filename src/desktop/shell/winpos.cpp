#include "desktop/shell/winpos.hpp"

#include <QPointer>
#include <QWindow>

#include <thread>

namespace korvel::winpos {

namespace {
// The handle is per thread: a main window recorded on the UI thread resolves only there.
thread_local QPointer<QWindow> main_window;
thread_local bool recorded = false;
}  // namespace

void set_main(QWindow* main) {
  main_window = main;
  recorded = main != nullptr;
}

Rect centered(const Rect& main, int width, int height) {
  // Integer division truncates toward zero, as wanted for negative differences.
  return {main.x + (main.width - width) / 2, main.y + (main.height - height) / 2, width, height};
}

bool center(QWindow* window) {
  if (!window) return false;
  const int w = window->width(), h = window->height();
  if (w <= 0 || h <= 0) return false;
  if (!recorded || main_window.isNull() || main_window == window) return false;
  QWindow* main = main_window.data();
  Rect r = centered({main->x(), main->y(), main->width(), main->height()}, w, h);
  window->setPosition(r.x, r.y);
  return true;
}

}  // namespace korvel::winpos
