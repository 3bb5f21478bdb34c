// The Uploader's locks under load: the worker (with its part threads) uploads while other threads
// enqueue, take snapshots and batch progress, pause, resume and cancel. Built with the `tsan`
// preset this shows data races and lock-order inversions; in every build it must end with every
// job settled and nothing deadlocked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/cloud/uploader.hpp"
#include "support/s3_peer.hpp"

using namespace korvel;
using namespace korvel::cloud;
using namespace korvel::cloud::upload;
using namespace std::chrono_literals;

namespace {

class UploadThreadsTest : public test::S3PeerTest {};

}  // namespace

TEST_F(UploadThreadsTest, OperationsRaceTheWorker) {
  test::TempDir dir;
  settings::CloudAccount a = account();
  a.connected = true;
  std::string secret = peer_->options().secret;
  Options o;
  o.outage_wait = 50ms;
  auto up = Uploader::start_with(
      dir / "uploads.json", {a},
      [secret](const std::string&) -> Result<std::string> { return secret; }, o);
  uint64_t batch = up.begin_batch();
  std::vector<fs::path> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(dir.write(fmt::format("f{}.mov", i), std::string(1000 + i, 'a' + i % 26)));
  }
  files.push_back(dir.write("big.mov", std::string(17 * 1024 * 1024, 'b')));

  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      (void)up.snapshot();
      (void)up.batch_progress(batch, "acct-1");
      (void)up.batch_results(batch);
      (void)up.connected_ids();
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread toggler([&] {
    for (int i = 0; i < 20 && !stop; ++i) {
      up.pause();
      std::this_thread::sleep_for(5ms);
      up.resume();
      up.set_accounts({a});
      std::this_thread::sleep_for(10ms);
    }
  });
  std::thread enqueuer([&] {
    for (size_t i = 0; i < files.size(); ++i) {
      Job j = Job::for_file("acct-1", files[i], fmt::format("threads/{}", i), std::nullopt).value();
      j.batch = batch;
      ASSERT_TRUE(up.enqueue({j}));
      if (i % 5 == 4) up.cancel(up.snapshot().jobs.empty() ? 0 : up.snapshot().jobs.back().id);
      std::this_thread::sleep_for(3ms);
    }
  });
  enqueuer.join();
  toggler.join();
  up.resume();
  bool settled = false;
  for (int i = 0; i < 3000 && !settled; ++i) {
    settled = up.snapshot().jobs.empty();
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  reader.join();
  ASSERT_TRUE(settled) << up.snapshot().jobs.size() << " jobs left";
  // Every job ended as uploaded or cancelled.
  auto results = up.batch_results(batch);
  EXPECT_EQ(results.size(), files.size());
  for (const auto& r : results) {
    EXPECT_TRUE(r.end == JobEnd::uploaded() || r.end == JobEnd::cancelled()) << r.key << r.end.text;
  }
}
