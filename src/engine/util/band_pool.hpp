// A few worker threads that share out the bands of a piece of work: `run(count, work)` calls
// `work(i)` for every i below `count`, on the calling thread and on whichever workers are free,
// and returns when all are done. Any number of threads may call `run` at once; each caller works
// on its own bands too, so its work finishes even when every worker is busy or none could start.
//
// Threads: the workers are started by the first `run` that has more than one band, named
// "<name>-0", "<name>-1", …, and joined by the destructor, which must not run while a `run` is in
// progress. `work` must not throw.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel {

class BandPool {
 public:
  BandPool(unsigned workers, std::string name);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  void run(unsigned count, const std::function<void(unsigned)>& work);

  // The workers that run beside the caller (fewer than asked when threads could not be started).
  unsigned workers();

 private:
  struct Job {
    const std::function<void(unsigned)>* work;
    unsigned count;
    unsigned next = 0;  // the first band not yet taken
    unsigned done = 0;
  };
  void start_locked();
  void serve(unsigned index);

  std::mutex mu_;
  std::condition_variable wake_;      // a job was queued, or the pool stops
  std::condition_variable finished_;  // a job's last band is done
  std::deque<Job*> queue_;            // jobs with bands not yet taken
  std::vector<std::thread> threads_;
  unsigned wanted_;
  std::string name_;
  bool started_ = false;
  bool stop_ = false;
};

}  // namespace korvel
