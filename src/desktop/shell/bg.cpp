#include "desktop/shell/bg.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/util/log.hpp"

namespace korvel::bg::detail {

namespace {

// Guards `app` against the application object going away while a worker posts to it: the
// application's teardown clears `app` under `mu` (through a post routine, which runs early in
// QCoreApplication's destructor), and posting happens under `mu` too.
struct Target {
  std::mutex mu;
  QCoreApplication* app = nullptr;
  bool routine_added = false;
};

Target& target() {
  static Target t;
  return t;
}

void forget_app() {
  auto& t = target();
  std::lock_guard lock(t.mu);
  t.app = nullptr;
  t.routine_added = false;
}

QCoreApplication* current_app_locked(Target& t) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != t.app) {
    t.app = app;
    if (app && !t.routine_added) {
      qAddPostRoutine(forget_app);
      t.routine_added = true;
    }
  }
  return t.app;
}

// The running jobs. Never destroyed: a job may end while the process is ending.
struct Jobs {
  std::mutex mu;
  std::condition_variable ended;
  size_t running = 0;
  std::atomic<bool> stop{false};
};

Jobs& jobs() {
  static Jobs* j = new Jobs;
  return *j;
}

}  // namespace

Running::Running() {
  auto& j = jobs();
  std::lock_guard lock(j.mu);
  ++j.running;
}

Running::~Running() {
  if (!counted_) return;
  auto& j = jobs();
  std::lock_guard lock(j.mu);
  --j.running;
  j.ended.notify_all();
}

bool have_event_loop() {
  auto& t = target();
  std::lock_guard lock(t.mu);
  return current_app_locked(t) != nullptr;
}

bool post_to_ui(std::function<void()> task) {
  auto& t = target();
  std::lock_guard lock(t.mu);
  // Only the application recorded on the UI thread by have_event_loop() is used: during teardown
  // QCoreApplication::instance() can still name the dying object.
  if (!t.app) return false;
  return QMetaObject::invokeMethod(t.app, std::move(task), Qt::QueuedConnection);
}

void log_cannot_schedule(const char* why) {
  log::get("korvel::bg")->error("cannot schedule background task: {}", why);
}

void log_no_result(const char* why) {
  auto logger = log::get("korvel::bg");
  logger->error("background task ended without a result (panicked?)");
  logger->error("background task failed: {}", why);
}

}  // namespace korvel::bg::detail

namespace korvel::bg {

void request_stop() {
  detail::jobs().stop.store(true);
}

bool stop_requested() {
  return detail::jobs().stop.load();
}

size_t wait_for_jobs(std::chrono::milliseconds limit) {
  auto& j = detail::jobs();
  std::unique_lock lock(j.mu);
  j.ended.wait_for(lock, limit, [&] { return j.running == 0; });
  return j.running;
}

}  // namespace korvel::bg
