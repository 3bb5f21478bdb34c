// A stage between a player's thread and whoever shows its frames: the player hands each event
// over and goes on decoding, while the stage's threads ("frame-colours", "frame-colours-1"…) make
// each frame ready to show (its histogram, its picture, its colours where the caller converts them)
// and pass every event on, in the order they were handed over. That work then overlaps with
// decoding the next frame instead of adding to it, and with several threads the frames of a fast
// clip are worked on side by side.
//
// A frame's job has two parts: its work, which may run beside other frames' work
// on any of the stage's threads, and what the work returns, its delivery, which runs strictly in
// the order posted and one at a time, after the deliveries of everything posted before it. Jobs
// posted without work are deliveries only.
//
// Threads: any thread posts. A frame is held back while `depth` frames are still queued, running
// or waiting for their delivery (the poster waits), so a player that decodes faster than frames
// are converted cannot run ahead without bound. The destructor runs the jobs still queued and
// joins the threads. Without threads (none could be started), `post` runs the job at once on the
// calling thread. Jobs must not throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::media {

class FrameStage {
 public:
  using Job = std::move_only_function<void()>;
  // A frame's work; what it returns is its delivery.
  using Work = std::move_only_function<Job()>;

  // What the loupe player's stage uses: two threads, since a frame's work there is a copy and now
  // and then a histogram (its colours are applied on the GPU as it is drawn), which keeps up with a
  // decoder several hundred frames a second fast; and a frame more in the stage than it has
  // threads.
  static constexpr unsigned player_threads = 2;
  static constexpr size_t player_depth = 3;

  explicit FrameStage(size_t depth = 2, unsigned threads = 1);
  ~FrameStage();
  FrameStage(const FrameStage&) = delete;
  FrameStage& operator=(const FrameStage&) = delete;

  // Queues `job` for delivery after those posted before; `frame` marks the jobs that count
  // against `depth`.
  void post(Job job, bool frame);
  // Queues a frame whose `work` may run beside other frames' work.
  void post_work(Work work);
  // Returns once every job posted before the call has been delivered.
  void drain();
  // Frame jobs queued, running or waiting for delivery (diagnostics, tests).
  size_t frames();

 private:
  struct Entry {
    Work work;     // null once taken, or for a delivery only
    Job delivery;  // set once the work has run
    bool frame = false;
    bool worked = false;
  };

  void serve(unsigned index);
  void queue(Entry entry);

  std::mutex mu_;
  std::condition_variable work_;   // something to take or deliver, or the stage stops
  std::condition_variable space_;  // a job has been delivered
  std::deque<Entry> queue_;        // in post order; the front is the next to deliver
  uint64_t head_ = 0;              // the post number of the front entry
  uint64_t take_ = 0;              // the post number of the next entry whose work is not taken
  size_t depth_;
  size_t frames_ = 0;
  bool delivering_ = false;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace korvel::media
