// The frame stage: jobs delivered on its threads in the order posted, frames' work side by side,
// frames never more than its depth queued however fast they come, drain waits for everything
// posted, and the destructor runs what is still queued.
#include "engine/media/frame_stage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/util/thread.hpp"

namespace korvel::media {
namespace {

TEST(FrameStage, RunsJobsInOrderWithFramesHeldToItsDepth) {
  std::vector<int> order;  // written by the stage thread only
  std::vector<size_t> queued;
  std::string name;
  {
    FrameStage stage(2);
    std::latch go(1);
    // The first frame holds the stage until the poster has queued one more frame and events.
    stage.post(
        [&] {
          name = thread::name();
          go.wait();
          order.push_back(0);
        },
        true);
    stage.post([&] { order.push_back(1); }, false);
    stage.post([&] { order.push_back(2); }, true);
    EXPECT_EQ(stage.frames(), 2u);
    go.count_down();
    for (int i = 3; i < 200; ++i) {
      const bool frame = i % 3 != 0;
      stage.post(
          [&, i] {
            order.push_back(i);
            queued.push_back(stage.frames());
          },
          frame);
      EXPECT_LE(stage.frames(), 2u);
    }
    stage.drain();
    EXPECT_EQ(stage.frames(), 0u);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
    for (size_t q : queued) EXPECT_LE(q, 2u);
    EXPECT_EQ(name, "frame-colours");

    // What is still queued when the stage goes is run first.
    for (int i = 200; i < 210; ++i) stage.post([&, i] { order.push_back(i); }, true);
  }
  EXPECT_EQ(order.size(), 210u);
  EXPECT_EQ(order.back(), 209);
}

TEST(FrameStage, WorksFramesSideBySideAndDeliversInOrder) {
  std::vector<int> order;  // written by deliveries only, which run one at a time
  std::mutex mu;
  std::set<std::string> names;
  {
    FrameStage stage(4, 3);
    // The first frame's work finishes only once the second's has run: one thread alone would
    // never get there. Its delivery still comes first.
    std::latch second_worked(1);
    stage.post_work([&]() -> FrameStage::Job {
      second_worked.wait();
      return [&] { order.push_back(0); };
    });
    stage.post_work([&]() -> FrameStage::Job {
      second_worked.count_down();
      return [&] { order.push_back(1); };
    });
    for (int i = 2; i < 300; ++i) {
      if (i % 4 == 0) {
        stage.post([&, i] { order.push_back(i); }, false);  // an event between frames
        continue;
      }
      stage.post_work([&, i]() -> FrameStage::Job {
        {
          const std::lock_guard lock(mu);
          names.insert(thread::name());
        }
        if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return [&, i] { order.push_back(i); };
      });
      EXPECT_LE(stage.frames(), 4u);
    }
    stage.drain();
    EXPECT_EQ(stage.frames(), 0u);
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(order[size_t(i)], i);
    for (const auto& n : names) {
      EXPECT_TRUE(n == "frame-colours" || n == "frame-colours-1" || n == "frame-colours-2") << n;
    }

    // Frames and events still queued when the stage goes are worked and delivered first.
    for (int i = 300; i < 310; ++i) {
      stage.post_work([&, i]() -> FrameStage::Job { return [&, i] { order.push_back(i); }; });
      stage.post([&, i] { order.push_back(i + 1000); }, false);
    }
  }
  ASSERT_EQ(order.size(), 320u);
  EXPECT_EQ(order[300], 300);
  EXPECT_EQ(order[301], 1300);
  EXPECT_EQ(order.back(), 1309);
}

}  // namespace
}  // namespace korvel::media
