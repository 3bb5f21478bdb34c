// Clock: the time source and the waits of a worker thread that paces its work by the clock and
// takes commands from a channel (the clip players). `now` is a monotonic instant; `recv_until`
// takes the next command, waiting for one at most until a deadline (or without a deadline until
// one comes), so a command always ends a wait at once.
//
// `Clock::steady()` is the system's monotonic clock, waiting on the channel itself. A clock that
// keeps its own time (a test's fake clock, a benchmark's free-running one) overrides `pass`: the
// wait then moves its time forward instead of sleeping. A clock is used by one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "engine/util/channel.hpp"

namespace korvel {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  virtual time_point now() = 0;

  // The next value of `ch`: one already queued, else one that comes before `deadline` (without a
  // deadline: whenever it comes). Nothing on a timeout, or when the channel is closed and drained.
  template <typename T>
  std::optional<T> recv_until(Channel<T>& ch, std::optional<time_point> deadline) {
    if (auto v = ch.try_recv()) return v;
    if (!keeps_own_time()) {
      if (!deadline) return ch.recv();
      const duration left = *deadline - now();
      if (left <= duration::zero()) return std::nullopt;
      return ch.recv_for(left);
    }
    pass(deadline, [&ch] { return ch.size() > 0 || ch.closed(); });
    return ch.try_recv();
  }

  // The system's monotonic clock (one shared instance).
  static std::shared_ptr<Clock> steady();

 protected:
  // True for clocks whose time moves only in `pass`.
  virtual bool keeps_own_time() const { return false; }
  // Moves the clock's own time towards `deadline` (without one: as far as it takes), stopping as
  // soon as `ready()` holds.
  virtual void pass(std::optional<time_point> deadline, const std::function<bool()>& ready) {
    (void)deadline;
    (void)ready;
  }
};

// Seconds as a clock duration (rounded to the clock's resolution; negative values kept).
inline Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The seconds between two instants.
inline double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace korvel
