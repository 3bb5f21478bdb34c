// bg::run: runs one job on a thread of its own and its continuation on the UI thread.
//
// The continuation always runs (on the UI thread, as a queued event, never inside another UI
// callback) with either the job's value or an Error: when the job throws, or its thread cannot
// be started, "background task ended without a result" is logged under korvel::bg and the
// continuation receives an error that keeps what went wrong (the exception's text, or "cannot
// start a thread: …"; "background task ended without a result" when the exception says nothing),
// so a guard flag that waits for it can never stay set and the user can be told why.
// When there is no event loop to deliver to, "cannot schedule background task: {}" is logged and
// the result is dropped; the job still runs. When the application has ended before the job
// finishes, the result is dropped without a message.
//
// bg::start does the same and hands back the job's thread instead of detaching it, for a job
// that must be waited for before the program ends (the caller joins it; an empty thread when it
// could not be started, the continuation then having the error).
//
// Call bg::run on the UI thread only. The job must touch only what it owns or what is safe to
// share between threads; it never touches UI objects, controllers or the settings.
//
// At the end of the program: every job counts as running from bg::start until its thread has
// released the job and all it captured. `request_stop` tells the jobs that look at
// `stop_requested` (the folder scan's wait for ExifTool) to end early; `wait_for_jobs` waits,
// bounded, for the running ones, so that none is left working while the process's static
// objects (the log among them) are destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/util/error.hpp"

namespace korvel::bg {

inline constexpr const char* kNoResult = "background task ended without a result";

namespace detail {

// The error a job that threw hands its continuation: the exception's own text, or `kNoResult`
// when it has none.
inline Error no_result(const char* why) {
  return Error(why && *why ? std::string(why) : std::string(kNoResult));
}

// Posts `task` to the UI thread's event loop. False when no event loop exists or it has ended
// (then `task` is destroyed without running). Any thread.
bool post_to_ui(std::function<void()> task);
// Logs "cannot schedule background task: {}". Any thread.
void log_cannot_schedule(const char* why);
// Logs "background task ended without a result (panicked?)" with the reason. Any thread.
void log_no_result(const char* why);
// True when an event loop (the application object) exists to deliver to.
bool have_event_loop();

// Counts one job as running for as long as it lives (moved, not copied).
class Running {
 public:
  Running();
  Running(Running&& other) noexcept : counted_(other.counted_) { other.counted_ = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  Running& operator=(Running&&) = delete;
  ~Running();

 private:
  bool counted_ = true;
};

// A job's body with its count: the body (and what it captured) goes before the count does.
template <typename Body>
struct Counted {
  Running running;
  Body body;
  void operator()() { body(); }
};

}  // namespace detail

// Asks the jobs to end early; they see it through `stop_requested`. Any thread.
void request_stop();
bool stop_requested();
// Waits up to `limit` until no job runs; the number still running then. Any thread.
size_t wait_for_jobs(std::chrono::milliseconds limit);

template <typename T>
using Outcome = Result<T>;

template <typename Work, typename Cont>
[[nodiscard]] std::thread start(Work work, Cont continuation) {
  using T = std::invoke_result_t<Work&>;
  using Value = Outcome<T>;
  auto cont = std::make_shared<Cont>(std::move(continuation));
  if (!detail::have_event_loop()) {
    detail::log_cannot_schedule("no event loop");
  }
  auto deliver = [cont](Value value) {
    // The continuation object is shared so that a copyable std::function can carry it.
    detail::post_to_ui([cont, v = std::make_shared<Value>(std::move(value))]() mutable {
      (*cont)(std::move(*v));
    });
  };
  auto body = [work = std::move(work), deliver]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        deliver(Value{});
      } else {
        deliver(Value(work()));
      }
    } catch (const std::exception& e) {
      detail::log_no_result(e.what());
      deliver(Value(std::unexpect, detail::no_result(e.what())));
    } catch (...) {
      detail::log_no_result("unknown exception");
      deliver(Value(std::unexpect, Error(kNoResult)));
    }
  };
  try {
    return std::thread(detail::Counted<decltype(body)>{detail::Running(), std::move(body)});
  } catch (const std::system_error& e) {
    detail::log_no_result(e.what());
    deliver(Value(std::unexpect, Error(std::string("cannot start a thread: ") + e.what())));
  }
  return {};
}

template <typename Work, typename Cont>
void run(Work work, Cont continuation) {
  // Detached by contract: a job is never waited for; its result is dropped when the application
  // has ended first.
  std::thread t = start(std::move(work), std::move(continuation));
  if (t.joinable()) t.detach();
}

// Destroys `value` on a thread of its own, counted as a job until it is gone: for a large
// structure (a list of 100,000 rows) whose frees would hold the UI thread. `value` must be safe
// to destroy on another thread (no QObject, nothing another thread writes unguarded). When no
// thread can be started it is destroyed here. Any thread.
template <typename T>
void drop(T value) {
  auto body = [held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); };
  try {
    std::thread(detail::Counted<decltype(body)>{detail::Running(), std::move(body)}).detach();
  } catch (const std::system_error&) {
    // The body (and with it the value) went with the thread that could not start.
  }
}

}  // namespace korvel::bg
