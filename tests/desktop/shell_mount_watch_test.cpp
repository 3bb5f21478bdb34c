/*
 * Drives the mount watcher with scripted volume listings and checks which card paths it reports.
 * Script supplies the listing function, and Watch puts it into a watcher state together with a
 * card filter and a recording action. Answers are queued first; then a poll runs and the event
 * loop is pumped until the state is no longer busy. The last test goes through start() instead and
 * drops the timer while a listing is out. A Script must outlive its listings, since the listing
 * function keeps a bare pointer to it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desktop/shell/mount_watch.hpp"
#include "engine/util/log.hpp"
#include "support/event_loop.hpp"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

using test::pump_until;

mount_watch::Volume card(const std::string& path, bool is_card = true) {
  return {fs::path(path), fs::path(path).filename().native(), 0, 0, is_card};
}

// A listing that gives the scripted answers in turn (an empty answer throws), from the worker
// thread; it counts its calls. While `hold` is set a call waits before it answers.
struct Script {
  std::mutex mu;
  std::deque<std::optional<std::vector<mount_watch::Volume>>> answers;
  std::atomic<int> calls{0};
  std::atomic<bool> hold{false};

  mount_watch::Lister lister() {
    return [this] {
      // Counted before the wait, so a test can see that a call has begun while hold still keeps
      // its answer back.
      ++calls;
      while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard lock(mu);
      if (answers.empty()) throw std::runtime_error("no scripted listing left");
      auto a = std::move(answers.front());
      // Popped before the throw below, so a failed answer is used up and the next call gets the
      // one after it.
      answers.pop_front();
      if (!a) throw std::runtime_error("cannot list the volumes");
      return std::move(*a);
    };
  }
  void then(std::optional<std::vector<mount_watch::Volume>> a) {
    std::lock_guard lock(mu);
    answers.push_back(std::move(a));
  }
};

// A watcher state with a filter on the card flag and an action that records the paths.
struct Watch {
  Script script;
  std::vector<fs::path> reported;
  std::shared_ptr<mount_watch::State> state = std::make_shared<mount_watch::State>();
  std::ostringstream lines;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
      std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);

  Watch() {
    test::core_app();
    log::set_extra_sink(sink);
    state->filter = [](const mount_watch::Volume& v) { return v.card; };
    state->on_card = [this](const fs::path& p) { reported.push_back(p); };
    state->list = script.lister();
  }
  // The sink writes into lines by reference, so the logger must let go of it before the members
  // are destroyed.
  ~Watch() { log::set_extra_sink(nullptr); }
  // One poll run to its end.
  void tick() {
    mount_watch::poll(state);
    pump_until([&] { return !state->busy; });
    // Catches a pump that ended with the listing still out; the assertion returns from tick()
    // only, not from the calling test.
    ASSERT_FALSE(state->busy);
  }
  size_t mounted_lines() {
    sink->flush();
    const std::string s = lines.str();
    size_t n = 0;
    for (size_t at = s.find("camera card mounted: "); at != std::string::npos;
         at = s.find("camera card mounted: ", at + 1)) {
      ++n;
    }
    return n;
  }
};

}  // namespace

TEST(MountWatch, CardsPresentAtStartAreNeverReportedNewOnesInPathOrder) {
  Watch w;
  // The first listing sets the baseline, so A001 is known from here on. In the second, DISK fails
  // the filter, and C003 and B002 are new and come out sorted as B002, C003.
  w.script.then({{card("/media/u/A001")}});
  w.script.then({{card("/media/u/C003"), card("/media/u/A001"), card("/media/u/DISK", false),
                  card("/media/u/B002")}});
  w.script.then({{card("/media/u/C003"), card("/media/u/A001"), card("/media/u/B002")}});
  w.tick();
  EXPECT_TRUE(w.reported.empty());
  w.tick();
  EXPECT_EQ(w.reported, (std::vector<fs::path>{"/media/u/B002", "/media/u/C003"}));
  EXPECT_EQ(w.mounted_lines(), 2u);
  EXPECT_NE(w.lines.str().find("camera card mounted: /media/u/B002"), std::string::npos);
  w.tick();
  EXPECT_EQ(w.reported.size(), 2u);
}

TEST(MountWatch, ACardGoneForOneListingIsReportedAgain) {
  Watch w;
  w.script.then({{card("/mnt/A001")}});
  // An empty list is a successful answer and makes the watcher forget A001; std::nullopt would
  // make the call throw, and the card would stay known.
  w.script.then({{}});
  w.script.then({{card("/mnt/A001")}});
  w.tick();
  w.tick();
  w.tick();
  EXPECT_EQ(w.reported, (std::vector<fs::path>{"/mnt/A001"}));
}

TEST(MountWatch, AFailedListingClearsBusyAndForgetsNothing) {
  Watch w;
  w.script.then({{card("/media/u/A001")}});
  w.script.then(std::nullopt);  // the listing job throws
  w.script.then({{card("/media/u/A001")}});
  w.script.then({{card("/media/u/A001"), card("/media/u/B002")}});
  w.tick();
  w.tick();
  EXPECT_EQ(w.script.calls, 2);
  w.tick();  // runs again, and the card still mounted is not new
  EXPECT_EQ(w.script.calls, 3);
  EXPECT_TRUE(w.reported.empty());
  w.tick();
  EXPECT_EQ(w.reported, (std::vector<fs::path>{"/media/u/B002"}));
}

TEST(MountWatch, APollWhileAListingIsOutstandingIsSkipped) {
  Watch w;
  w.script.then({{card("/mnt/A001")}});
  mount_watch::poll(w.state);
  mount_watch::poll(w.state);  // busy: does nothing
  pump_until([&] { return !w.state->busy; });
  // The second poll found busy set; a listing of its own would have made the count 2.
  EXPECT_EQ(w.script.calls, 1);
}

TEST(MountWatch, StartPollsAtOnceThenEveryThreeSecondsUntilTheTimerIsDropped) {
  test::core_app();
  Script script;
  script.then({{card("/mnt/A001")}});
  script.then({{card("/mnt/A001"), card("/mnt/B002")}});
  std::vector<fs::path> reported;
  auto timer =
      mount_watch::start([](const mount_watch::Volume& v) { return v.card; },
                         [&](const fs::path& p) { reported.push_back(p); }, script.lister());
  EXPECT_EQ(timer->interval(), 3000);
  EXPECT_TRUE(timer->isActive());
  pump_until([&] { return script.calls == 1; });
  EXPECT_EQ(script.calls, 1);
  // The first tick starts the second listing; the watcher is dropped before it answers, so the
  // new card is never reported.
  script.hold = true;
  pump_until([&] { return script.calls == 2; });
  ASSERT_EQ(script.calls, 2);
  // Dropped before hold is cleared: in the other order, the listing with B002 could be delivered
  // while the watcher still lives.
  timer.reset();
  script.hold = false;
  QElapsedTimer t;
  t.start();
  // Pumps for just over 300 ms so that a late result would get its chance to reach the action.
  pump_until([&] { return t.elapsed() > 300; });
  EXPECT_TRUE(reported.empty());
}
