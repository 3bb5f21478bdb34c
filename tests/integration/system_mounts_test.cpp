// Real FAT32 and exFAT file systems on loop devices (the kernel's driver where it has one, FUSE
// where not) through the volume list, the quick check, the speed test and eject.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/camera/layout.hpp"
#include "engine/system/health.hpp"
#include "engine/system/volumes.hpp"
#include "support/camera_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using namespace korvel::system;
namespace fs = std::filesystem;

TEST(RealMounts, FatAndExfatCardsAreListedCheckedMeasuredAndEjected) {
  test::TempDir dir;
  const fs::path root = fs::canonical(dir.path()) / "media";
  test::ImageMount fat(test::ImageMount::Kind::Fat32, root / "FAT CARD", "FATCARD");
  KORVEL_REQUIRE_MOUNT(fat);
  test::ImageMount exfat(test::ImageMount::Kind::Exfat, root / "EXFAT CARD", "EXFATCARD");
  KORVEL_REQUIRE_MOUNT(exfat);
  test::mkdir(fat.point(), "DCIM/100CANON");  // the FAT one is a camera card
  Places places;
  places.roots = {root};

  const auto vs = volumes::list_volumes(places);
  ASSERT_EQ(vs.size(), 2u) << fat.driver();
  EXPECT_EQ(vs[0].path, fat.point());
  EXPECT_EQ(vs[0].name, "FAT CARD");
  EXPECT_TRUE(vs[0].card);
  EXPECT_EQ(vs[1].path, exfat.point());
  EXPECT_FALSE(vs[1].card);
  // fusefat answers statfs with zero blocks; the kernel's vfat and exfat-fuse tell the sizes.
  for (size_t i = fat.driver() == "fusefat" ? 1 : 0; i < vs.size(); ++i) {
    EXPECT_GT(vs[i].total, 32u << 20) << vs[i].name;
    EXPECT_LT(vs[i].used, vs[i].total) << vs[i].name;
  }

  const auto fat_facts = health::quick_check(fat.point() / "Day 1", places);
  EXPECT_EQ(fat_facts.fs, "FAT32") << fat.driver();
  EXPECT_TRUE(health::max_file(fat_facts.fs.value_or("")));
  const auto exfat_facts = health::quick_check(exfat.point(), places);
  EXPECT_EQ(exfat_facts.fs, "exFAT");
  EXPECT_FALSE(health::max_file(exfat_facts.fs.value_or("")));

  // FUSE file systems may refuse O_DIRECT; the test still runs, with a short last chunk too.
  std::atomic<bool> stop{false};
  for (const auto* m : {&fat, &exfat}) {
    auto speed = health::speed_test(m->point(), (4u << 20) + 1, stop, nullptr, places);
    ASSERT_TRUE(speed) << m->driver() << ": " << speed.error().text();
    EXPECT_GT(speed->write, 0);
    EXPECT_GT(speed->read, 0);
  }

  // Eject waits (at most 5 s) until the mount table no longer lists the volume.
  for (const auto* m : {&fat, &exfat}) {
    auto r = volumes::eject(m->point(), places);
    ASSERT_TRUE(r) << m->driver() << ": " << r.error().text();
    EXPECT_FALSE(mount_at(read_mounts("/proc/self/mountinfo"), m->point()));
  }
  EXPECT_TRUE(volumes::list_volumes(places).empty());
}
