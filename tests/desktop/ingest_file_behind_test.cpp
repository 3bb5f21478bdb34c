#include <gtest/gtest.h>

#include <QThread>

#include <fmt/format.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/ingest/file_behind.hpp"
#include "support/event_loop.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using korvel::ingest::FileBehind;

namespace {

std::string text_of(int n) {
  // Large enough that a write takes a while: later texts arrive while one is written.
  return fmt::format("[{}]\n{}", n, std::string(1 << 20, 'x'));
}

}  // namespace

// Texts handed behind while one is written: the file ends as the newest of them.
TEST(FileBehind, TheNewestTextStaysWhicheverWayItWasWritten) {
  test::core_app();
  test::TempDir dir;
  const auto file = dir / "cloud-logs.json";
  int failures = 0;
  auto writer = FileBehind::make([&] { ++failures; });
  for (int n = 1; n <= 20; ++n) writer->write_behind(file, text_of(n));
  EXPECT_TRUE(writer->busy());
  test::pump_until([&] { return !writer->busy(); }, 30'000);
  ASSERT_FALSE(writer->busy());
  EXPECT_EQ(test::read_file(file), text_of(20));
  EXPECT_EQ(failures, 0);
}

// A write at once made while the job holds an older text it has taken: the older one is left
// out, not written over the newer.
TEST(FileBehind, AnOlderTextTakenBeforeAWriteAtOnceIsLeftOut) {
  test::core_app();
  test::TempDir dir;
  const auto file = dir / "cloud-logs.json";
  std::promise<void> took, go;
  std::future<void> taken = took.get_future(), going = go.get_future();
  std::once_flag once;
  auto writer = FileBehind::make({}, [&] {
    std::call_once(once, [&] {
      took.set_value();
      going.wait();
    });
  });
  writer->write_behind(file, text_of(1));
  taken.wait();  // the job holds text 1, not written yet
  ASSERT_TRUE(writer->write_now(file, text_of(2)));
  go.set_value();
  test::pump_until([&] { return !writer->busy(); }, 30'000);
  test::pump_until([] { return false; }, 50);  // the job's continuation
  EXPECT_EQ(test::read_file(file), text_of(2)) << "an older text was written after the newer";
  EXPECT_FALSE(std::filesystem::exists(dir / "cloud-logs.json.tmp"));
}

// A write behind that fails is told on the UI thread, so that the next save writes again.
TEST(FileBehind, AFailedWriteIsToldOnTheUiThread) {
  test::core_app();
  test::TempDir dir;
  dir.write("not-a-folder", "x");
  QThread* ui = QThread::currentThread();
  int failures = 0;
  auto writer = FileBehind::make([&] {
    EXPECT_EQ(QThread::currentThread(), ui);
    ++failures;
  });
  writer->write_behind(dir / "not-a-folder" / "cloud-logs.json", text_of(1));
  test::pump_until([&] { return failures > 0; }, 10'000);
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(writer->busy());
}
