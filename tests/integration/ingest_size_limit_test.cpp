// A file larger than FAT can hold, ingested to a real FAT32 drive (an image on a loop device): the
// run's conclusion names FAT's 4 GB limit and the file's size, not the system's bare refusal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/camera/scan.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "support/camera_fixture.hpp"
#include "support/flat_plan.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

// The clip is sparse on the card, so making and reading it costs little. Through fusefat the
// drive reports no size, so the copy goes on until fusefat refuses a write (within the image's
// 64 MiB); a drive the kernel mounts reports its size, and then is made larger than the clip, so
// that the refusal is FAT's own at 4 GiB.
TEST(SizeLimits, AFileOverFourGbForAFatDriveIsRefusedInFatsWords) {
  test::TempDir tmp;
  auto drive =
      std::make_unique<test::ImageMount>(test::ImageMount::Kind::Fat32, tmp / "DRIVE", "P1");
  KORVEL_REQUIRE_MOUNT(*drive);
  if (drive->driver() == "the kernel's vfat") {
    drive.reset();
    drive = std::make_unique<test::ImageMount>(test::ImageMount::Kind::Fat32, tmp / "DRIVE", "P1",
                                               4700);
    KORVEL_REQUIRE_MOUNT(*drive);
  }
  const fs::path clip = tmp.write("A001/DCIM/C0001.MP4", "");
  ASSERT_EQ(::truncate(clip.c_str(), 4'600'000'000), 0);
  auto files = test::scan_all(tmp / "A001");
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(files->size(), 1u);
  plan::IngestOptions po = test::flat_plan_options(drive->point() / "Day 1", {});
  po.backup.reset();
  fs::create_directories(po.primary);
  auto planned = plan::plan(*files, {}, po);
  ASSERT_TRUE(planned) << planned.error().text();

  RunOptions options;
  options.source = tmp / "A001";
  options.source_name = "A001";
  options.dest_names = {"P1"};
  options.verification = settings::Verification::Transfer;
  std::atomic<bool> cancel{false};
  const IngestSummary s =
      run::run(*planned, options, std::nullopt, nullptr, cancel, [](IngestEvent) {});
  ASSERT_EQ(s.dests.size(), 1u);
  ASSERT_EQ(s.dests[0].failed.size(), 1u);
  EXPECT_EQ(s.dests[0].failed[0].first, clip);
  EXPECT_EQ(s.dests[0].failed[0].second, "FAT32 can't store files over 4 GB; this one is 4.6 GB");
  EXPECT_EQ(s.dests[0].copied, 0u);
  EXPECT_FALSE(fs::exists(po.primary / "C0001.MP4"));
}
