#include "engine/media/frame_stage.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "engine/util/thread.hpp"

namespace korvel::media {

FrameStage::FrameStage(size_t depth, unsigned threads) : depth_(std::max<size_t>(depth, 1)) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    try {
      threads_.emplace_back([this, i] { serve(i); });
    } catch (const std::system_error&) {
      break;  // the threads started do the work; with none, `post` runs jobs on the caller
    }
  }
}

FrameStage::~FrameStage() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void FrameStage::serve(unsigned index) {
  thread::set_name(index == 0 ? std::string("frame-colours")
                              : "frame-colours-" + std::to_string(index));
  std::unique_lock lock(mu_);
  for (;;) {
    // Deliveries first: one at a time, the front's once its work has run.
    if (!delivering_ && !queue_.empty() && queue_.front().worked) {
      Entry entry = std::move(queue_.front());
      const bool frame = entry.frame;
      queue_.pop_front();
      ++head_;
      delivering_ = true;
      lock.unlock();
      if (entry.delivery) entry.delivery();
      entry = {};  // whatever it held goes before the poster is let on
      lock.lock();
      delivering_ = false;
      if (frame) --frames_;
      space_.notify_all();
      work_.notify_all();  // the next front may be ready for another thread
      continue;
    }
    // Then the next work not yet taken; the entry stays queued (not delivered) until it is done,
    // so its place by post number holds.
    // (Deliveries only are delivered without being taken, so the front can pass `take_`.)
    take_ = std::max(take_, head_);
    while (take_ < head_ + queue_.size() && queue_[take_ - head_].worked) ++take_;
    if (take_ < head_ + queue_.size()) {
      const uint64_t at = take_++;
      Work work = std::move(queue_[at - head_].work);
      lock.unlock();
      Job delivery = work();
      work = nullptr;
      lock.lock();
      Entry& entry = queue_[at - head_];
      entry.delivery = std::move(delivery);
      entry.worked = true;
      work_.notify_all();
      continue;
    }
    if (stop_ && queue_.empty()) return;  // stopping, and everything posted has run
    work_.wait(lock);
  }
}

void FrameStage::queue(Entry entry) {
  std::unique_lock lock(mu_);
  if (entry.frame) {
    space_.wait(lock, [&] { return frames_ < depth_; });
    ++frames_;
  }
  queue_.push_back(std::move(entry));
  lock.unlock();
  work_.notify_all();
}

void FrameStage::post(Job job, bool frame) {
  if (threads_.empty()) {
    job();
    return;
  }
  Entry entry;
  entry.delivery = std::move(job);
  entry.frame = frame;
  entry.worked = true;
  queue(std::move(entry));
}

void FrameStage::post_work(Work work) {
  if (threads_.empty()) {
    Job delivery = work();
    if (delivery) delivery();
    return;
  }
  Entry entry;
  entry.work = std::move(work);
  entry.frame = true;
  queue(std::move(entry));
}

void FrameStage::drain() {
  std::unique_lock lock(mu_);
  space_.wait(lock, [&] { return queue_.empty() && !delivering_; });
}

size_t FrameStage::frames() {
  std::lock_guard lock(mu_);
  return frames_;
}

}  // namespace korvel::media
