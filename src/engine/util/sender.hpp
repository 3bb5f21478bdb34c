// Sender<T>: the sending side of a channel that a worker thread receives from. Copies share the
// channel; when the last copy is gone the channel is closed, so the worker drains what is queued
// and ends. Sending never blocks (the channel is unbounded); after the worker has ended a value
// is dropped without a word. Any thread.
#pragma once

#include <memory>
#include <utility>

#include "engine/util/channel.hpp"

namespace korvel {

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel<T>> channel)
      : link_(std::make_shared<Link>(std::move(channel))) {}

  // False when the channel is closed (the value is dropped).
  bool send(T value) const { return link_->channel->send(std::move(value)); }

 private:
  struct Link {
    explicit Link(std::shared_ptr<Channel<T>> c) : channel(std::move(c)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { channel->close(); }
    std::shared_ptr<Channel<T>> channel;
  };
  std::shared_ptr<Link> link_;
};

}  // namespace korvel
