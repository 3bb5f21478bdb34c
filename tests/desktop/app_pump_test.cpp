// Result channels and their pumps: results from worker threads reach their handler on the UI
// thread one at a time and in order; once the owner is gone they are dropped and later sends are
// refused; a pump whose senders are all gone ends.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "desktop/app/result_pump.hpp"

using namespace korvel;
using namespace std::chrono_literals;

namespace {

QCoreApplication& qapp() {
  static int argc = 1;
  static char name[] = "app_pump_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's teardown must not run among the exit handlers of static objects.
  static auto* a = new QCoreApplication(argc, argv);
  return *a;
}

template <typename Pred>
bool pump_until(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

struct Owner {
  std::vector<int> seen;
  std::thread::id thread;
  void take(int v) {
    seen.push_back(v);
    thread = std::this_thread::get_id();
  }
};

}  // namespace

TEST(ResultPump, ResultsArriveInOrderOnTheUiThread) {
  qapp();
  auto owner = std::make_shared<Owner>();
  auto ch = app::ResultChannel<int>::make();
  // Results sent before the pump starts are kept for it.
  ch.sender.send(-1);
  app::spawn_pump(std::move(ch.receiver), std::weak_ptr<Owner>(owner), &Owner::take);
  std::thread worker([s = ch.sender] {
    for (int i = 0; i < 500; ++i) s.send(i);
  });
  worker.join();
  ASSERT_TRUE(pump_until([&] { return owner->seen.size() == 501; }));
  for (int i = 0; i < 501; ++i) ASSERT_EQ(owner->seen[static_cast<size_t>(i)], i - 1);
  EXPECT_EQ(owner->thread, std::this_thread::get_id());
}

TEST(ResultPump, AGoneOwnerDropsWhatIsLeft) {
  qapp();
  auto owner = std::make_shared<Owner>();
  auto ch = app::ResultChannel<int>::make();
  app::spawn_pump(std::move(ch.receiver), std::weak_ptr<Owner>(owner), &Owner::take);
  EXPECT_TRUE(ch.sender.send(1));
  ASSERT_TRUE(pump_until([&] { return owner->seen.size() == 1; }));
  std::weak_ptr<Owner> gone = owner;
  owner.reset();
  EXPECT_TRUE(ch.sender.send(2));  // not known yet that nobody takes it
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(ch.sender.send(3));  // the pump has ended
}

TEST(ResultPump, EndsWhenEverySenderIsGone) {
  qapp();
  auto owner = std::make_shared<Owner>();
  auto ch = app::ResultChannel<int>::make();
  const auto state = ch.receiver.state();
  app::spawn_pump(std::move(ch.receiver), std::weak_ptr<Owner>(owner), &Owner::take);
  {
    app::ResultSender<int> second = ch.sender;
    second.send(1);
  }
  ch.sender.send(2);
  ch.sender.reset();
  // What was sent is still handled, then the pump ends and releases its handler.
  ASSERT_TRUE(pump_until([&] {
    std::lock_guard lock(state->mu);
    return state->closed;
  }));
  EXPECT_EQ(owner->seen, (std::vector<int>{1, 2}));
  EXPECT_FALSE(state->handle);
}
