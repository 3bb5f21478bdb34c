// Result channels from worker threads to the UI thread, and the pumps that drain them.
//
// `ResultChannel<T>::make()` gives the sending side (`ResultSender<T>`, copyable: one copy per
// worker) and the receiving side. `spawn_pump` hands the receiving side to a pump on the UI
// thread: items are handled one at a time, in the order they were sent, each by calling the
// owner's handler method through a weak reference. The pump ends when every sender is gone and the
// queue is drained, or when the owner is gone (the items left are dropped).
//
// Sending never blocks and may happen on any thread; handling happens only on the UI thread, as
// queued events, never inside another UI callback. One mutex guards each channel's queue.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "desktop/shell/bg.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace pump_detail {

template <typename T>
struct State {
  std::mutex mu;
  std::deque<T> items;
  size_t senders = 0;
  bool ended = false;      // every sender is gone
  bool scheduled = false;  // a drain is posted and has not run yet
  // The pump's handler; empty until a pump runs and again once it has ended. UI thread only.
  std::function<bool(T)> handle;

  // Posts one drain unless one is pending. Called with `mu` held.
  void wake(const std::shared_ptr<State>& self) {
    if (scheduled || !handle_set) return;
    scheduled = true;
    bg::detail::post_to_ui([self] { self->drain(self); });
  }

  // Handles the queued items, a bounded number per event so a flood of results never starves
  // the rest of the UI.
  void drain(const std::shared_ptr<State>& self) {
    for (int n = 0; n < 64; ++n) {
      std::unique_lock lock(mu);
      if (items.empty()) {
        scheduled = false;
        if (ended) finish(lock);
        return;
      }
      T item = std::move(items.front());
      items.pop_front();
      lock.unlock();
      if (!handle || !handle(std::move(item))) {
        // The owner is gone: nothing left here will be used.
        lock.lock();
        items.clear();
        finish(lock);
        return;
      }
    }
    std::lock_guard lock(mu);
    scheduled = false;
    wake(self);
  }

  // Ends the pump: later results are dropped at once. The handler (and what it holds) is
  // released outside the lock.
  void finish(std::unique_lock<std::mutex>& lock) {
    handle_set = false;
    closed = true;
    auto released = std::move(handle);
    handle = nullptr;
    lock.unlock();
  }

  bool handle_set = false;  // a pump has been started
  bool closed = false;      // the pump has ended
};

}  // namespace pump_detail

template <typename T>
class ResultSender {
 public:
  ResultSender() = default;
  explicit ResultSender(std::shared_ptr<pump_detail::State<T>> s) : state_(std::move(s)) {
    if (state_) {
      std::lock_guard lock(state_->mu);
      ++state_->senders;
    }
  }
  ResultSender(const ResultSender& o) : ResultSender(o.state_) {}
  ResultSender(ResultSender&& o) noexcept : state_(std::move(o.state_)) {}
  ResultSender& operator=(ResultSender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~ResultSender() { reset(); }

  // Queues one result for the UI thread; false when no pump will ever read it.
  bool send(T item) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mu);
    if (state_->closed) return false;
    state_->items.push_back(std::move(item));
    state_->wake(state_);
    return true;
  }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      if (--state_->senders == 0) {
        state_->ended = true;
        state_->wake(state_);
      }
    }
    state_.reset();
  }

 private:
  std::shared_ptr<pump_detail::State<T>> state_;
};

template <typename T>
class ResultReceiver {
 public:
  explicit ResultReceiver(std::shared_ptr<pump_detail::State<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<pump_detail::State<T>> state() const { return state_; }

 private:
  std::shared_ptr<pump_detail::State<T>> state_;
};

template <typename T>
struct ResultChannel {
  ResultSender<T> sender;
  ResultReceiver<T> receiver;

  static ResultChannel make() {
    auto s = std::make_shared<pump_detail::State<T>>();
    return ResultChannel{ResultSender<T>(s), ResultReceiver<T>(s)};
  }
};

// Starts the pump of `receiver` on the UI thread: every item goes to `(owner->*handler)(item)`
// while `owner` exists. Without an event loop "cannot start result pump: {}" is logged under
// korvel::app and the channel's results are never read. UI thread only.
template <typename T, typename Owner>
void spawn_pump(ResultReceiver<T> receiver, std::weak_ptr<Owner> owner, void (Owner::*handler)(T)) {
  if (!bg::detail::have_event_loop()) {
    log::get("korvel::app")->error("cannot start result pump: {}", "no event loop");
    return;
  }
  auto state = receiver.state();
  std::lock_guard lock(state->mu);
  state->handle = [owner = std::move(owner), handler](T item) {
    auto strong = owner.lock();
    if (!strong) return false;
    ((*strong).*handler)(std::move(item));
    return true;  // the strong reference is released before the next item
  };
  state->handle_set = true;
  if (!state->items.empty() || state->ended) state->wake(state);
}

}  // namespace korvel::app
