// The event loop of desktop tests that need no window: one QCoreApplication for the whole test
// program, and running queued events until a condition holds. UI (main) thread only.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace korvel::test {

// The application object, made on first use and never destroyed: Qt's teardown must not run
// among the exit handlers of static objects.
inline QCoreApplication& core_app() {
  static int argc = 1;
  static char name[] = "korvel-test";
  static char* argv[] = {name, nullptr};
  static auto* a = new QCoreApplication(argc, argv);
  return *a;
}

// Runs the event loop until `done` or `limit_ms` (5 s unless told) passed.
template <typename F>
void pump_until(F done, qint64 limit_ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limit_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

}  // namespace korvel::test
