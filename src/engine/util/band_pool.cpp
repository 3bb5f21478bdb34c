#include "engine/util/band_pool.hpp"

#include <algorithm>
#include <system_error>

#include "engine/util/thread.hpp"

namespace korvel {

BandPool::BandPool(unsigned workers, std::string name) : wanted_(workers), name_(std::move(name)) {}

BandPool::~BandPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void BandPool::start_locked() {
  started_ = true;
  for (unsigned i = 0; i < wanted_; ++i) {
    try {
      threads_.emplace_back([this, i] { serve(i); });
    } catch (const std::system_error&) {
      break;  // the callers do the bands the missing workers would have taken
    }
  }
}

unsigned BandPool::workers() {
  std::lock_guard lock(mu_);
  return static_cast<unsigned>(threads_.size());
}

void BandPool::serve(unsigned index) {
  thread::set_name(name_ + "-" + std::to_string(index));
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Job* job = queue_.front();
    const unsigned band = job->next++;
    if (job->next >= job->count) queue_.pop_front();
    lock.unlock();
    (*job->work)(band);
    lock.lock();
    // The job is touched only under the lock: once its caller has seen the last band done it
    // returns, and the job is gone.
    if (++job->done == job->count) finished_.notify_all();
  }
}

void BandPool::run(unsigned count, const std::function<void(unsigned)>& work) {
  if (count == 0) return;
  if (count == 1 || wanted_ == 0) {
    for (unsigned i = 0; i < count; ++i) work(i);
    return;
  }
  Job job{&work, count};
  std::unique_lock lock(mu_);
  if (!started_) start_locked();
  queue_.push_back(&job);
  lock.unlock();
  wake_.notify_all();
  lock.lock();
  while (job.next < job.count) {
    const unsigned band = job.next++;
    if (job.next >= job.count) std::erase(queue_, &job);
    lock.unlock();
    work(band);
    lock.lock();
    ++job.done;
  }
  finished_.wait(lock, [&] { return job.done == job.count; });
}

}  // namespace korvel
