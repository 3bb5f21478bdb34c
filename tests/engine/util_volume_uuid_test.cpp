// A volume's own name as the source's checks and the destinations read it: the serial of real
// FAT12, FAT16, FAT32 and exFAT boot sectors (images made by mkfs.vfat and mkfs.exfat) as blkid
// shows it, the system's by-uuid link before the boot sector, and a device's name from sysfs.
#include "engine/util/volume_uuid.hpp"

#include "engine/util/process_capture.hpp"
#include "engine/util/text.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fuse_mount.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// A shell command's trimmed standard output; none when it failed.
std::optional<std::string> capture(const std::string& cmd) {
  auto r = process::capture("/bin/sh", {"-c", cmd});
  if (!r || !r->status.success()) return std::nullopt;
  return std::string(text::trim(r->out));
}

std::vector<uint8_t> first_sector(const fs::path& image) {
  std::ifstream in(image, std::ios::binary);
  std::vector<uint8_t> out(512);
  in.read(reinterpret_cast<char*>(out.data()), 512);
  return out;
}

}  // namespace

// Each kind formatted twice (two serials), read from its first sector against blkid's UUID; FAT
// also with the older extended boot signature 0x28 that some cameras write (mkfs.vfat writes
// 0x29), patched into the sector.
TEST(VolumeUuid, ABootSectorsSerialIsWhatBlkidShows) {
  struct Case {
    const char* name;
    const char* format;  // {} is the image
  };
  const std::string blkid = test::system_program("blkid");
  const char* old_signature =
      " && printf '\\050' | dd of='{image}' bs=1 seek={at} conv=notrunc 2>/dev/null";
  for (const Case c : {Case{"FAT12", "mkfs.vfat -F 12 -i {serial} -n EOS_DIGITAL"},
                       Case{"FAT16", "mkfs.vfat -F 16 -i {serial} -n EOS_DIGITAL"},
                       Case{"FAT32", "mkfs.vfat -F 32 -i {serial} -n EOS_DIGITAL"},
                       Case{"FAT16, signature 0x28",
                            "mkfs.vfat -F 16 -i {serial} -n EOS_DIGITAL '{image}'{sig38}"},
                       Case{"FAT32, signature 0x28",
                            "mkfs.vfat -F 32 -i {serial} -n EOS_DIGITAL '{image}'{sig66}"},
                       Case{"exFAT", "mkfs.exfat -L EOS_DIGITAL"}}) {
    SCOPED_TRACE(c.name);
    std::set<std::string> seen;
    for (const char* serial : {"6B7F7DD5", "EF7F5DDB"}) {
      test::TempDir tmp;
      const fs::path image = tmp / "card.img";
      std::string format = c.format;
      const auto put = [&](std::string_view key, const std::string& value) {
        if (auto at = format.find(key); at != std::string::npos)
          format.replace(at, key.size(), value);
      };
      put("{serial}", serial);
      for (const char* at : {"38", "66"}) {
        std::string patch = old_signature;
        patch.replace(patch.find("{at}"), 4, at);
        put(std::string("{sig") + at + "}", patch);
      }
      put("{image}", image.native());
      put("{image}", image.native());
      if (format.find(image.native()) == std::string::npos) format += " '" + image.native() + "'";
      if (!capture("truncate -s 40M '" + image.native() + "' && " + format)) {
        KORVEL_PEER_MISSING(std::string("formatting ") + c.name + " refused");
      }
      const auto shown = capture(blkid + " -p -s UUID -o value '" + image.native() + "'");
      ASSERT_TRUE(shown && !shown->empty());
      EXPECT_EQ(volume_uuid::of_boot_sector(first_sector(image)), *shown);
      seen.insert(*shown);
    }
    EXPECT_EQ(seen.size(), 2u) << "two formats gave one serial";
  }
}

TEST(VolumeUuid, AnythingButAFatOrExfatBootSectorHasNoSerial) {
  std::vector<uint8_t> zeros(512, 0);
  EXPECT_EQ(volume_uuid::of_boot_sector(zeros), "");
  test::TempDir tmp;
  const fs::path image = tmp / "disk.img";
  if (!capture("truncate -s 16M '" + image.native() + "' && " + test::system_program("mkfs.ext4") +
               " -q -F '" + image.native() + "'")) {
    KORVEL_PEER_MISSING("mkfs.ext4 refused");
  }
  EXPECT_EQ(volume_uuid::of_boot_sector(first_sector(image)), "");
  EXPECT_EQ(volume_uuid::of_boot_sector(std::span(zeros).first(100)), "");
}

// The system's database names a device before its boot sector does (a link of another name to
// the same device wins), and without one the boot sector of the device itself answers.
TEST(VolumeUuid, TheByUuidLinkNamesADeviceElseItsBootSector) {
  test::TempDir tmp;
  const fs::path image = tmp / "card.img";
  if (!capture("truncate -s 40M '" + image.native() + "' && mkfs.vfat -F 32 -i 6B7F7DD5 '" +
               image.native() + "'")) {
    KORVEL_PEER_MISSING("mkfs.vfat refused");
  }
  const fs::path none = tmp / "no-by-uuid";
  EXPECT_EQ(volume_uuid::of_device(image, none), "6B7F-7DD5");
  fs::create_directories(tmp / "by-uuid");
  fs::create_symlink(image, tmp / "by-uuid" / "1234-ABCD");
  fs::create_symlink(tmp / "elsewhere", tmp / "by-uuid" / "5555-5555");
  EXPECT_EQ(volume_uuid::of_device(image, tmp / "by-uuid"), "1234-ABCD");
  EXPECT_EQ(volume_uuid::of_device(tmp / "missing", none), "");
  EXPECT_EQ(volume_uuid::of_device("relative/card.img", none), "");
}

// Without a by-uuid link, udev's record of a block device names its file system (what udisks'
// IdUUID gives, readable where the device is not), before the boot sector.
TEST(VolumeUuid, UdevsRecordNamesABlockDeviceWithoutALink) {
  test::TempDir tmp;
  const fs::path image = tmp / "card.img";
  if (!capture("truncate -s 40M '" + image.native() + "' && mkfs.vfat -F 32 -i 6B7F7DD5 '" +
               image.native() + "'")) {
    KORVEL_PEER_MISSING("mkfs.vfat refused");
  }
  const auto device = capture("losetup --find --show '" + image.native() + "'");
  if (!device) KORVEL_PEER_MISSING("losetup refused (needs root)");
  struct Detach {
    std::string device;
    ~Detach() { capture("losetup -d '" + device + "'"); }
  } detach{*device};
  struct stat st {};
  ASSERT_EQ(::stat(device->c_str(), &st), 0);
  const fs::path udev = tmp / "udev";
  fs::create_directories(udev);
  const fs::path none = tmp / "no-by-uuid";
  EXPECT_EQ(volume_uuid::of_device(*device, none, udev), "6B7F-7DD5");  // no record: the sector
  std::ofstream(udev /
                ("b" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))))
      << "S:disk/by-label/EOS_DIGITAL\nE:ID_FS_TYPE=vfat\nE:ID_FS_UUID=1234-ABCD\n";
  EXPECT_EQ(volume_uuid::of_device(*device, none, udev), "1234-ABCD");
}

TEST(VolumeUuid, ABlockDevicesNameComesFromSysfs) {
  test::TempDir sys;
  fs::create_directories(sys / "dev/block/7:3");
  std::ofstream(sys / "dev/block/7:3/uevent") << "MAJOR=7\nMINOR=3\nDEVNAME=loop3\nDEVTYPE=disk\n";
  EXPECT_EQ(volume_uuid::block_device(makedev(7, 3), sys.path()), "/dev/loop3");
  EXPECT_EQ(volume_uuid::block_device(makedev(7, 4), sys.path()), "");
  EXPECT_EQ(volume_uuid::block_device(makedev(0, 44), sys.path()), "");  // anonymous
}
