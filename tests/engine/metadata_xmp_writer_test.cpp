// The "xmp-writer" thread (FIFO, a flush that waits, an empty slot) and the argument forms of the
// template and capture-date writes, against the fake ExifTool.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/metadata/xmp.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::metadata::xmp {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<ExifTool> start_fake(const std::string& log) {
  auto pool = ExifTool::start(ExifCmd{test::fake_exiftool(), {"--log=" + log}});
  if (!pool) throw std::runtime_error(pool.error().text());
  return *pool;
}

// The commands the fake received, each as its argument lines (without -echo4 and the marker).
std::vector<std::vector<std::string>> commands(const std::filesystem::path& log) {
  std::vector<std::vector<std::string>> out(1);
  std::string all = test::read_file(log);
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    std::string line = all.substr(start, nl - start);
    start = nl + 1;
    if (line == "--") {
      out.emplace_back();
    } else if (line == "-echo4" || line.starts_with("{ready")) {
      continue;
    } else {
      out.back().push_back(line);
    }
  }
  out.pop_back();
  return out;
}

TEST(XmpWriter, EmptySlotFailsEachWriteUntilThePoolIsThere) {
  test::TempDir dir;
  ExifToolSlot slot;
  auto w = XmpWriter::create(slot);
  ASSERT_TRUE(w);
  std::vector<Outcome> got;
  (*w)->write(dir / "a.xmp", {{"XMP-xmp:Rating", "3"}}, [&](Outcome o) { got.push_back(o); });
  (*w)->flush();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_FALSE(got[0]);
  EXPECT_EQ(got[0].error(), "metadata unavailable (exiftool not running)");

  slot.set(start_fake((dir / "log").string()));
  (*w)->write(dir / "a.xmp", {{"XMP-xmp:Rating", "3"}}, [&](Outcome o) { got.push_back(o); });
  (*w)->flush();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1]);
}

TEST(XmpWriter, JobsRunInOrderAndFlushWaitsForTheirCallbacks) {
  test::TempDir dir;
  const auto log = dir / "log";
  ExifToolSlot slot;
  slot.set(start_fake(log.string()));
  auto w = XmpWriter::create(slot);
  ASSERT_TRUE(w);
  std::vector<int> order;
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) {
    (*w)->write(dir / fmt::format("{}.xmp", i), {{"XMP-xmp:Rating", std::to_string(i)}},
                [&, i](Outcome o) {
                  EXPECT_TRUE(o);
                  std::this_thread::sleep_for(50ms);
                  order.push_back(i);
                  ++finished;
                });
  }
  (*w)->flush();
  EXPECT_EQ(finished.load(), 3);  // the third callback returned before the flush did
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  auto cmds = commands(log);
  ASSERT_EQ(cmds.size(), 4u);  // -ver at start, then the three writes in queue order
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cmds[1 + i][1], fmt::format("-XMP-xmp:Rating={}", i));
}

TEST(XmpWriter, QueuedJobsRunBeforeTheWriterEnds) {
  test::TempDir dir;
  ExifToolSlot slot;
  slot.set(start_fake((dir / "log").string()));
  std::atomic<int> done{0};
  {
    auto w = XmpWriter::create(slot);
    for (int i = 0; i < 5; ++i)
      (*w)->write(dir / "a.xmp", {{"XMP-xmp:Label", "Red"}}, [&](Outcome) { ++done; });
  }
  EXPECT_EQ(done.load(), 5);
}

TEST(XmpOps, TemplateAndCaptureDateArguments) {
  test::TempDir dir;
  const auto log = dir / "log";
  auto pool = start_fake(log.string());
  const auto sidecar = dir / "new.xmp";  // missing: nothing to read first

  settings::MetadataTemplate tpl;
  tpl.fields = {{"creator", "   "}, {"credit", "  Jane Doe "}, {"unknown", "x"}};
  ASSERT_TRUE(apply_template(*pool, sidecar, tpl));
  using namespace std::chrono;
  const auto when = local_days{year{2024} / March / 15} + 14h + 7min + 9s;
  ASSERT_TRUE(set_capture_date(*pool, sidecar, when));

  auto cmds = commands(log);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[1],
            (std::vector<std::string>{"-overwrite_original", "-XMP-photoshop:Credit=Jane Doe",
                                      sidecar.string()}));
  EXPECT_EQ(cmds[2], (std::vector<std::string>{
                         "-overwrite_original", "-XMP-exif:DateTimeOriginal=2024:03:15 14:07:09",
                         "-XMP-photoshop:DateCreated=2024:03:15 14:07:09", sidecar.string()}));

  // A template with nothing to write runs nothing.
  ASSERT_TRUE(apply_template(*pool, sidecar, settings::MetadataTemplate{}));
  EXPECT_EQ(commands(log).size(), 3u);
}

TEST(XmpOps, ReadIptcOfWhatIsNotARegularFileRunsNothing) {
  test::TempDir dir;
  const auto log = dir / "log";
  auto pool = start_fake(log.string());
  auto r = read_iptc(*pool, dir.path());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  auto many = read_iptc_many(*pool, {dir.path(), dir / "missing.jpg"});
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 2u);
  EXPECT_TRUE((*many)[0] && (*many)[0]->empty());
  EXPECT_EQ(commands(log).size(), 1u);  // only the start's -ver
}

TEST(XmpWriter, AHungWriteNeverHoldsUpFlushForOrShutDown) {
  test::TempDir dir;
  ExifToolSlot slot;
  auto w = XmpWriter::create(slot, 200ms);
  ASSERT_TRUE(w);
  auto release = std::make_shared<std::atomic<bool>>(false);
  // A write whose completion never comes back in time, as with a hung ExifTool.
  (*w)->write(dir / "a.xmp", {{"XMP-xmp:Rating", "3"}}, [release](Outcome) {
    while (!*release) std::this_thread::sleep_for(5ms);
  });
  (*w)->write(dir / "b.xmp", {{"XMP-xmp:Rating", "4"}});
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE((*w)->flush_for(100ms));
  w->reset();  // gives up after its limit instead of joining forever
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  *release = true;  // the thread left running finishes on its own state
  std::this_thread::sleep_for(50ms);
}

// While a write hangs: the writer counts what is not done, `after` waits its turn, and `abandon`
// names every write not done in queue order, drops the queued ones (their `done` never runs, a
// flush among them is answered) and keeps the one in progress listed until it ends.
TEST(XmpWriter, AbandonNamesAndDropsTheWritesNotDone) {
  test::TempDir dir;
  ExifToolSlot slot;  // empty: each write fails at once, so only the callback below holds one up
  auto w = XmpWriter::create(slot, 0ms);
  ASSERT_TRUE(w);
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  (*w)->write(dir / "a.xmp", {{"XMP-xmp:Rating", "3"}}, [release, started](Outcome) {
    *started = true;
    while (!*release) std::this_thread::sleep_for(5ms);
  });
  std::atomic<int> dropped_done{0};
  (*w)->write(dir / "b.xmp", {{"XMP-xmp:Rating", "4"}}, [&](Outcome) { ++dropped_done; });
  std::atomic<bool> after_ran{false};
  EXPECT_TRUE((*w)->after([&] { after_ran = true; }));
  (*w)->write(dir / "c.xmp", {{"XMP-xmp:Rating", "5"}}, [&](Outcome) { ++dropped_done; });
  while (!*started) std::this_thread::sleep_for(1ms);
  EXPECT_EQ((*w)->outstanding(), 3u);
  EXPECT_EQ((*w)->completed(), 0u);

  std::thread flusher([&] { (*w)->flush(); });  // queued behind the hung write
  while ((*w)->pending() < 4) std::this_thread::sleep_for(1ms);
  EXPECT_EQ((*w)->abandon(), (std::vector<fs::path>{dir / "a.xmp", dir / "b.xmp", dir / "c.xmp"}));
  flusher.join();                      // answered, not left waiting
  EXPECT_EQ((*w)->outstanding(), 1u);  // the one in progress
  *release = true;
  while ((*w)->completed() < 1) std::this_thread::sleep_for(1ms);
  EXPECT_EQ((*w)->outstanding(), 0u);
  EXPECT_TRUE((*w)->flush_for(20s));
  EXPECT_EQ(dropped_done.load(), 0);
  EXPECT_FALSE(after_ran.load());  // it was queued among the dropped writes
}

}  // namespace
}  // namespace korvel::metadata::xmp
