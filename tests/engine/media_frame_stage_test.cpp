// The frame stage: jobs run on its own thread in the order posted, frames never more than its
// depth queued however fast they come, drain waits for everything posted, and the destructor runs
// what is still queued.
#include "engine/media/frame_stage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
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

}  // namespace
}  // namespace korvel::media
