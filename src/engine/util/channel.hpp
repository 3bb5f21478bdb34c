// Channel<T>: a multi-producer, multi-consumer queue between threads, bounded or unbounded.
//
// Any thread may send and receive. `send` on a bounded channel blocks while it is full; capacity 0
// makes a rendezvous channel (the sender waits until a receiver has taken the value). `close` wakes
// every waiter: senders then fail, receivers drain what is queued and then get nothing. One mutex
// guards the queue and the flags.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace korvel {

template <typename T>
class Channel {
 public:
  static constexpr size_t unbounded = std::numeric_limits<size_t>::max();

  explicit Channel(size_t capacity = unbounded) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues a value; blocks while a bounded channel is full. False when the channel is closed
  // (the value is dropped).
  bool send(T value) {
    std::unique_lock lock(mu_);
    if (capacity_ == 0) {
      // Rendezvous: wait for our turn, hand over, then wait until a receiver took it.
      not_full_.wait(lock, [&] { return closed_ || queue_.empty(); });
      if (closed_) return false;
      queue_.push_back(std::move(value));
      const unsigned long long ticket = ++sent_;
      not_empty_.notify_one();
      taken_cv_.wait(lock, [&] { return closed_ || taken_ >= ticket; });
      return taken_ >= ticket;
    }
    not_full_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
    if (closed_) return false;
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // Queues a value without blocking; false when full or closed.
  bool try_send(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || capacity_ == 0 || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // Waits for a value; nothing once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    return take(lock);
  }

  // Waits at most `timeout`; nothing on timeout or when closed and drained.
  template <typename Rep, typename Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu_);
    not_empty_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
    return take(lock);
  }

  // Takes a value if one is queued.
  std::optional<T> try_recv() {
    std::unique_lock lock(mu_);
    return take(lock);
  }

  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
    taken_cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> v(std::move(queue_.front()));
    queue_.pop_front();
    ++taken_;
    not_full_.notify_one();
    if (capacity_ == 0) taken_cv_.notify_all();
    return v;
  }

  mutable std::mutex mu_;
  std::condition_variable not_empty_, not_full_, taken_cv_;
  std::deque<T> queue_;
  size_t capacity_;
  bool closed_ = false;
  unsigned long long sent_ = 0, taken_ = 0;
};

}  // namespace korvel
