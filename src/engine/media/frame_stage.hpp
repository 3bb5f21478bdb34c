// A stage between a player's thread and whoever shows its frames: the player hands each event
// over and goes on decoding, while the stage's own thread ("frame-colours") turns frames into
// display colours and passes every event on, in the order they were handed over. Converting a
// frame then overlaps with decoding the next one instead of adding to it.
//
// Threads: any thread posts; jobs run one at a time on the stage's thread. A frame is held back
// while `depth` frames are still queued (the poster waits), so a player that decodes faster than
// frames are converted cannot run ahead without bound. The destructor runs the jobs still queued
// and joins the thread. Without a thread (none could be started), `post` runs the job at once on
// the calling thread. Jobs must not throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace korvel::media {

class FrameStage {
 public:
  using Job = std::move_only_function<void()>;

  explicit FrameStage(size_t depth = 2);
  ~FrameStage();
  FrameStage(const FrameStage&) = delete;
  FrameStage& operator=(const FrameStage&) = delete;

  // Queues `job` after those posted before; `frame` marks the jobs that count against `depth`.
  void post(Job job, bool frame);
  // Returns once every job posted before the call has run.
  void drain();
  // Frame jobs queued or running (diagnostics, tests).
  size_t frames();

 private:
  void serve();

  std::mutex mu_;
  std::condition_variable work_;   // a job was queued, or the stage stops
  std::condition_variable space_;  // a job has run
  std::deque<std::pair<Job, bool>> queue_;
  size_t depth_;
  size_t frames_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace korvel::media
