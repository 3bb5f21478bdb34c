// A card that stops answering (the power-cut disk stalled: a request it has taken is never
// answered, and its caller sleeps in the kernel where not even SIGKILL reaches it): the real
// ExifTool killed while it reads such a card is not waited for without bound, and the card watch
// tells the card as not responding once a probe has waited past its limit, and as responding
// again once the card answers.
//
// Each test ends within a bounded time although a reader hangs: the waits are bounded here, and
// the disk answers again before the test goes on (or ends), which lets the sleeper go.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/metadata/exiftool.hpp"
#include "engine/system/card_watch.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/power_cut_fs.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Polls `done` every 20 ms for at most `limit`; whether it came true.
template <typename F>
bool within(std::chrono::milliseconds limit, F done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(CardStall, AnExifToolReadOfAStalledCardEndsSoonAfterItsDeadline) {
  KORVEL_REQUIRE_EXIFTOOL();
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  test::write_tiny_jpeg(disk.path() / "IMG_0001.JPG");
  metadata::ExifTool::Options options;
  options.deadline = 1s;
  auto pool = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}}, options);
  ASSERT_TRUE(pool) << pool.error().text();
  disk.stall_at("IMG_0001.JPG");

  // The read times out after 1 s; its process, killed then, sleeps on the card for good. The
  // answer must not wait for it: 1 s, the kill's grace of 2 s, and room for a loaded machine.
  auto read = std::async(std::launch::async, [&] {
    return (*pool)->read({disk.path() / "IMG_0001.JPG"}, {"DateTimeOriginal"});
  });
  const bool answered = read.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the read still waits for the killed ExifTool on the stalled card";
  disk.answer();
  auto result = read.get();
  if (answered) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, metadata::ExifError::Kind::Timeout) << result.error().text();
  }

  // The slot works again with a new process once the card answers.
  auto again = (*pool)->version();
  EXPECT_TRUE(again.has_value()) << again.error().text();
}

TEST(CardStall, TheWatchTellsACardThatStopsAnsweringAndOneThatAnswersAgain) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  fs::create_directories(disk.path() / "DCIM/100CANON");
  test::write_tiny_jpeg(disk.path() / "DCIM/100CANON/IMG_0001.JPG");
  system::CardWatch::Options options;
  options.limit = 1s;
  options.every = 100ms;
  system::CardWatch watch(disk.path(), options);

  // A card that answers: no probe waits past the limit, over several rounds.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(watch.responding());

  // A card that stops answering at the file the probe reads past the cache (its listing is not
  // what stalls): told once the limit has passed, not before.
  disk.stall_at("DCIM/100CANON/IMG_0001.JPG");
  const auto stalled_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(within(10s, [&] { return !watch.responding(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - stalled_at, 900ms);

  // It answers again: so does the watch.
  disk.answer();
  EXPECT_TRUE(within(5s, [&] { return watch.responding(); }));

  // A card that fails its reads answers all the same: it is not stalled.
  disk.fail_reads("DCIM/100CANON/IMG_0001.JPG");
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(watch.responding());
}

}  // namespace
