#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desktop/shell/bg.hpp"
#include "desktop/shell/shutdown.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"
#include "support/event_loop.hpp"

using namespace korvel;
using namespace std::chrono_literals;

namespace {

using test::pump_until;

QCoreApplication& app() {
  return test::core_app();
}

}  // namespace

TEST(BgRun, JobsFinishingInReverseOrderEachGetTheirOwnResultOnTheUiThread) {
  app();
  QThread* ui = QThread::currentThread();
  std::vector<int> order;
  std::atomic<bool> release_first{false};
  bg::run(
      [&] {
        while (!release_first) std::this_thread::sleep_for(1ms);
        return 1;
      },
      [&](Result<int> r) {
        EXPECT_EQ(QThread::currentThread(), ui);
        ASSERT_TRUE(r);
        order.push_back(*r);
      });
  bg::run([] { return 2; },
          [&](Result<int> r) {
            EXPECT_EQ(QThread::currentThread(), ui);
            ASSERT_TRUE(r);
            order.push_back(*r);
            release_first = true;
          });
  pump_until([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(BgRun, AThrowingJobStillRunsTheContinuationWithAnErrorAndLogsIt) {
  app();
  std::ostringstream lines;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  log::set_extra_sink(sink);
  bool ran = false;
  bool guard = true;  // a flag like "an ingest is running" that the continuation must clear
  bg::run([]() -> int { throw std::runtime_error("disk on fire"); },
          [&](Result<int> r) {
            ran = true;
            guard = false;
            ASSERT_FALSE(r);
            // The error keeps what went wrong, for the window that says it.
            EXPECT_EQ(r.error().text(), "disk on fire");
          });
  bool void_ran = false;
  bg::run([] { throw 42; },
          [&](Result<void> r) {
            void_ran = true;
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), bg::kNoResult);
          });
  pump_until([&] { return ran && void_ran; });
  log::set_extra_sink(nullptr);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(void_ran);
  EXPECT_FALSE(guard);
  EXPECT_NE(lines.str().find("background task ended without a result (panicked?)"),
            std::string::npos);
  EXPECT_NE(lines.str().find("disk on fire"), std::string::npos);
}

TEST(BgRun, MoveOnlyResultsAndContinuationsAreCarried) {
  app();
  std::unique_ptr<int> got;
  bg::run([] { return std::make_unique<int>(7); },
          [&, keep = std::make_unique<int>(1)](Result<std::unique_ptr<int>> r) mutable {
            got = std::move(*r);
            EXPECT_EQ(*keep, 1);
          });
  pump_until([&] { return got != nullptr; });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 7);
}

// A job counts as running until its thread has let go of it and of everything it captured (a
// capture's destructor runs before the count drops), including a job whose continuation can no
// longer be delivered; wait_for_jobs waits for that, or gives the number still running.
TEST(BgRun, AJobCountsUntilItsCapturesAreReleased) {
  app();
  ASSERT_EQ(bg::wait_for_jobs(20s), 0u);
  // Every copy counts itself in `alive` and is slow to let go.
  struct Capture {
    std::shared_ptr<std::atomic<int>> alive;
    explicit Capture(std::shared_ptr<std::atomic<int>> a) : alive(std::move(a)) { ++*alive; }
    Capture(const Capture& other) : alive(other.alive) { ++*alive; }
    Capture(Capture&& other) noexcept : alive(other.alive) { ++*alive; }
    ~Capture() {
      std::this_thread::sleep_for(20ms);
      --*alive;
    }
  };
  const Capture capture(std::make_shared<std::atomic<int>>(0));
  std::atomic<bool> go{false};
  bg::run(
      [&go, capture] {
        while (!go) std::this_thread::sleep_for(1ms);
      },
      [](Result<void>) {});
  EXPECT_EQ(bg::wait_for_jobs(50ms), 1u);
  go = true;
  EXPECT_EQ(bg::wait_for_jobs(20s), 0u);
  EXPECT_EQ(capture.alive->load(), 1) << "the count dropped before the job let go of its captures";
  pump_until([] { return false; }, 50);
}

// The process's end. Each case runs in a child process that registers an exit handler ending it
// with status 3: a job asleep past the bound, or a thread given up on, ends the process at once
// with the status it was handed, saying so, and without running that handler (nor, with it, any
// static object's destructor); with nothing left running the status is handed back to main.
TEST(ProcessEnd, WhatStillRunsPastTheBoundEndsTheProcessWithoutItsExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto exit_handler = [] { std::atexit([] { std::_Exit(3); }); };
  EXPECT_EXIT(
      {
        exit_handler();
        app();
        bg::run([] { std::this_thread::sleep_for(1h); }, [](Result<void>) {});
        shutdown::end_process(7, 1s);
        std::exit(0);
      },
      testing::ExitedWithCode(7),
      "waiting for 1 background task to end(.|\n)*1 background task still running after 1 s");
  EXPECT_EXIT(
      {
        exit_handler();
        thread::note_left_running();
        shutdown::end_process(7, 1s);
        std::exit(0);
      },
      testing::ExitedWithCode(7), "1 thread given up on at shut-down; ending without waiting");
  EXPECT_EXIT(
      {
        exit_handler();
        std::_Exit(shutdown::end_process(7, 1s) + 10);
      },
      testing::ExitedWithCode(17), "");
}
