#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/util/channel.hpp"
#include "engine/util/thread.hpp"

using namespace korvel;
using namespace std::chrono_literals;

TEST(Channel, ManyProducersManyConsumersLoseNothing) {
  for (size_t capacity : {size_t(0), size_t(2), Channel<int>::unbounded}) {
    Channel<int> ch(capacity);
    constexpr int kPerProducer = 2000, kProducers = 4, kConsumers = 3;
    std::atomic<long long> sum{0};
    std::atomic<int> count{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
      consumers.emplace_back([&] {
        while (auto v = ch.recv()) {
          sum += *v;
          ++count;
        }
      });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(ch.send(p * kPerProducer + i));
      });
    }
    for (auto& t : producers) t.join();
    ch.close();
    for (auto& t : consumers) t.join();
    const long long n = kPerProducer * kProducers;
    EXPECT_EQ(count.load(), n) << "capacity " << capacity;
    EXPECT_EQ(sum.load(), n * (n - 1) / 2) << "capacity " << capacity;
  }
}

TEST(Channel, BoundedSendBlocksUntilThereIsRoom) {
  Channel<int> ch(2);
  ASSERT_TRUE(ch.send(1));
  ASSERT_TRUE(ch.send(2));
  EXPECT_FALSE(ch.try_send(3));
  std::atomic<bool> sent{false};
  std::thread t([&] {
    ch.send(3);
    sent = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(ch.recv(), 1);
  t.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(ch.recv(), 2);
  EXPECT_EQ(ch.recv(), 3);
}

TEST(Channel, CloseDrainsThenEndsAndFailsSenders) {
  Channel<std::string> ch;
  ch.send("a");
  ch.close();
  EXPECT_FALSE(ch.send("b"));
  EXPECT_EQ(ch.recv(), "a");
  EXPECT_EQ(ch.recv(), std::nullopt);
}

TEST(Channel, TimedReceiveTimesOutAndCloseWakesABlockedSender) {
  Channel<int> ch(0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ch.recv_for(30ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  std::atomic<int> result{-1};
  std::thread t([&] { result = ch.send(7) ? 1 : 0; });
  std::this_thread::sleep_for(30ms);
  ch.close();
  t.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(ThreadName, NamesTheCallingThreadCutTo15Bytes) {
  std::string seen;
  std::thread t([&] {
    thread::set_name("a-very-long-thread-name");
    seen = thread::name();
  });
  t.join();
  EXPECT_EQ(seen, "a-very-long-thr");
}
