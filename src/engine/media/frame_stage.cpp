#include "engine/media/frame_stage.hpp"

#include <algorithm>
#include <system_error>

#include "engine/util/thread.hpp"

namespace korvel::media {

FrameStage::FrameStage(size_t depth) : depth_(std::max<size_t>(depth, 1)) {
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error&) {
    // No thread: `post` runs each job on the caller's thread.
  }
}

FrameStage::~FrameStage() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FrameStage::serve() {
  thread::set_name("frame-colours");
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything posted has run
    auto [job, frame] = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    job = nullptr;  // whatever it held goes before the poster is let on
    lock.lock();
    busy_ = false;
    if (frame) --frames_;
    space_.notify_all();
  }
}

void FrameStage::post(Job job, bool frame) {
  if (!thread_.joinable()) {
    job();
    return;
  }
  std::unique_lock lock(mu_);
  if (frame) {
    space_.wait(lock, [&] { return frames_ < depth_; });
    ++frames_;
  }
  queue_.emplace_back(std::move(job), frame);
  lock.unlock();
  work_.notify_one();
}

void FrameStage::drain() {
  std::unique_lock lock(mu_);
  space_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

size_t FrameStage::frames() {
  std::lock_guard lock(mu_);
  return frames_;
}

}  // namespace korvel::media
