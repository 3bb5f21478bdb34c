/*
 * Checks the quick look at a destination, the file size limit, the temporary file and the speed
 * test, using throwaway folders in place of real drives. Computer supplies a mount table, a sysfs
 * tree and scripted lsblk and blkid, and its Places hands those paths to the code under test. A
 * test first adds disks and blkid entries, then has the scripts written, and the table lines may
 * come at any point before the check. The speed tests do write real data, so several tests end by
 * searching for temporary files left behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>

#include "engine/system/health.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using namespace korvel::system;
using namespace korvel::system::health;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

void write(const fs::path& p, const std::string& text) {
  // An ofstream creates no folders, so they are made first. The unnamed stream on the next line
  // closes at the end of its statement, so the text can be read back as soon as this returns.
  // Existing content is replaced.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Files named like the checks' temporary files anywhere below `dir`.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  // Links to directories are not followed by default, so the class/block links of the fixture
  // sysfs do not lead the walk through the same disk twice.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto name = e.path().filename().native();
    if (name.starts_with(".korvel-")) out.push_back(name);
  }
  return out;
}

// A block device in a fixture sysfs: `devpath` below sys/devices, optionally with a partition.
struct Disk {
  std::string name;       // "sdz"
  std::string devpath;    // folder of the disk below sys/devices
  std::string partition;  // "sdz1", or empty for a whole-disk file system
  std::string lsblk;      // lsblk's JSON for the disk, or empty when it knows nothing
};

// A fixture computer: one volume root, a mount table, sysfs with USB devices and disks, and
// fake lsblk and blkid that answer from tables.
struct Computer {
  // Must stay above root, whose initializer reads it: members are initialized in the order they
  // are declared.
  test::TempDir dir;
  // Only the temporary folder is resolved, because canonical fails on a path that does not exist
  // and media/u is made later, in the constructor.
  fs::path root = fs::canonical(dir.path()) / "media" / "u";
  Places places;
  std::map<std::string, std::string> blkid;  // device → type

  Computer() {
    fs::create_directories(root);
    places.roots = {root};
    places.mountinfo = dir / "mountinfo";
    places.utab = dir / "utab";
    places.fstab = dir / "fstab";
    places.sys = dir / "sys";
    // At first the table knows only the system disk, so a path outside any added mount belongs to
    // "/" and reads as ext4.
    write(places.mountinfo, test::mountinfo_line("/", "ext4", "/dev/vda"));
    // A card reader (USB 2) behind a USB 3 hub on the root hub of bus 2.
    const fs::path bus = places.sys / "devices/pci0000:00/0000:00:14.0/usb2";
    // Each device is a folder inside the one it is plugged into, so the chain of hops can be read
    // from the path alone. The names 2-1 and 2-1.4 must match those in the device path of the USB
    // disk that a test adds.
    usb(bus, "xHCI Host Controller", "5000", " 3.00");
    usb(bus / "2-1", "USB3.0 Hub", "5000", " 3.20");
    usb(bus / "2-1/2-1.4", "Card Reader", "480", " 2.10");
  }
  void usb(const fs::path& p, const std::string& product, const std::string& speed,
           const std::string& version) {
    write(p / "idVendor", "05e3\n");
    write(p / "product", product + "\n");
    write(p / "speed", speed + "\n");
    write(p / "version", version + "\n");
  }
  void add(const Disk& d) {
    const fs::path folder = places.sys / "devices" / d.devpath;
    fs::create_directories(folder);
    fs::create_directories(places.sys / "class/block");
    fs::create_directory_symlink(folder, places.sys / "class/block" / d.name);
    if (!d.partition.empty()) {
      // A partition is a folder inside its disk's folder, marked by a file named partition. This
      // is how a mount source such as /dev/sdz1 can be traced back to sdz.
      write(folder / d.partition / "partition", "1\n");
      fs::create_directory_symlink(folder / d.partition, places.sys / "class/block" / d.partition);
    }
    // Keyed by the whole disk: for sdz1 on sdz the script answers to /dev/sdz and fails for
    // /dev/sdz1. A disk with an empty text gets no entry, so lsblk fails for it as well.
    if (!d.lsblk.empty()) lsblk["/dev/" + d.name] = d.lsblk;
  }
  fs::path mount(const std::string& name, const std::string& type, const std::string& source) {
    const fs::path p = root / name;
    fs::create_directories(p);
    // Appends, so earlier mounts stay listed. Nothing is really mounted: the folder is an ordinary
    // one, and its free space is that of the file system holding the temporary folder.
    std::ofstream(places.mountinfo, std::ios::app) << test::mountinfo_line(p, type, source);
    return p;
  }
  // Writes the fake tools; call after the tables are filled.
  void tools() {
    places.lsblk = test::fake_tool(dir / "bin", "lsblk", answer(lsblk));
    places.blkid = test::fake_tool(dir / "bin", "blkid", answer(blkid));
  }

 private:
  std::map<std::string, std::string> lsblk;
  // A script that prints the entry of its sixth argument (the device after "--").
  static std::string answer(const std::map<std::string, std::string>& table) {
    // Builds one shell case branch per device. With blkid holding /dev/sdz1 → exfat, the script
    // prints exfat when its sixth argument is /dev/sdz1.
    std::string s = "case \"$6\" in\n";
    // The quoted 'EOF' stops the shell from expanding anything in the text, so the JSON comes out
    // unchanged.
    for (const auto& [dev, text] : table) s += dev + ") cat <<'EOF'\n" + text + "\nEOF\n;;\n";
    return s + "*) echo \"$6: not a block device\" >&2; exit 32;;\nesac";
  }
};

// Only the name is quoted here. The other three go in as raw JSON, so the caller decides between
// true and "1", and must bring the quotes for a string.
std::string lsblk_json(const std::string& name, const std::string& tran, const std::string& rm,
                       const std::string& hotplug) {
  return R"({"blockdevices": [{"name": ")" + name + R"(", "tran": )" + tran + R"(, "rm": )" + rm +
         R"(, "hotplug": )" + hotplug + "}]}";
}

// The expected facts for one destination. For free and latency only their presence is compared,
// since the figures depend on the machine running the test.
struct QuickCase {
  const char* what;
  const char* dest;  // below the root
  std::optional<std::string> fs;
  Bus bus;
  std::vector<UsbHop> hops;
  bool free;
  bool latency;
};

}  // namespace

TEST(QuickCheck, FactsOfEachKindOfDestination) {
  Computer c;
  // Runs through usb2/2-1/2-1.4, the folders the Computer constructor filled with product, speed
  // and version.
  const std::string usb_disk =
      "pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0/host6/"
      "target6:0:0/6:0:0:0/block/sdz";
  c.add({"sdz", usb_disk, "sdz1", lsblk_json("sdz", R"("usb")", "true", "true")});
  c.add({"sdy", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sdy", "sdy1",
         lsblk_json("sdy", R"("sata")", "false", "false")});
  c.add({"nvme1n1", "pci0000:00/0000:00:1c.4/0000:3a:00.0/nvme/nvme1/nvme1n1", "nvme1n1p1",
         lsblk_json("nvme1n1", R"("nvme")", "false", "true")});
  // Has the same lsblk flags as nvme1n1, so only the thunderbolt folder in the path tells the two
  // apart. It has no partition, and the mount below names the disk itself.
  c.add({"nvme2n1", "pci0000:00/0000:00:07.0/0000:05:00.0/thunderbolt/0-1/nvme/nvme2/nvme2n1", "",
         lsblk_json("nvme2n1", R"("nvme")", "false", "true")});
  c.add({"mmcblk0", "platform/sdhci/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1",
         lsblk_json("mmcblk0", R"("mmc")", "true", "false")});
  // An older lsblk writes its flags as strings.
  c.add({"sdx", "pci0000:00/0000:00:1f.2/host3/target3:0:0/3:0:0:0/block/sdx", "sdx1",
         lsblk_json("sdx", R"("sas")", R"("0")", R"("1")")});
  c.add({"sdw", "pci0000:00/0000:00:1f.2/host4/target4:0:0/4:0:0:0/block/sdw", "sdw1", ""});
  // fuseblk does not say which file system is behind it, so blkid settles it. sdx1 is left out on
  // purpose: its lookup fails and the mount type fuseblk is what remains.
  c.blkid = {{"/dev/sdz1", "exfat"}, {"/dev/sdy1", "ntfs"}};
  c.tools();
  c.mount("EXFAT CARD", "fuseblk", "/dev/sdz1");
  c.mount("NTFS DISK", "fuseblk", "/dev/sdy1");
  c.mount("ODD", "fuseblk", "/dev/sdx1");
  c.mount("FAST", "ext4", "/dev/nvme1n1p1");
  c.mount("TB", "apfs", "/dev/nvme2n1");
  c.mount("SD", "exfat", "/dev/mmcblk0p1");
  c.mount("NOFACTS", "ext4", "/dev/sdw1");
  c.mount("GHOST", "ext4", "/dev/sdq1");  // not in sysfs
  c.mount("FAT CARD", "fuse.fusefat", "fusefat");
  c.mount("Media", "cifs", "//user@Studio-NAS._smb._tcp.local/Media");
  c.mount("export", "nfs4", "host:/export");
  fs::create_directories(c.root / "GONE" / "Day 1");  // the folder of a volume not mounted now

  // Ordered from the device towards the computer, without the root hub. The speed files hold
  // megabits per second, so 480 becomes 480'000'000.
  const std::vector<UsbHop> chain = {{"Card Reader", 480'000'000, false},
                                     {"USB3.0 Hub", 5'000'000'000, true}};
  const std::vector<QuickCase> cases = {
      {"usb exfat behind a hub, folder not made yet",
       "EXFAT CARD/Day 1",
       "exFAT",
       {Bus::Usb{}},
       chain,
       true,
       false},
      {"ntfs on fuseblk, internal sata", "NTFS DISK", "NTFS", {Bus::Internal{}}, {}, true, false},
      {"fuseblk of unknown type, string flags",
       "ODD",
       "fuseblk",
       {Bus::Other{"sas"}},
       {},
       true,
       false},
      {"hot-plug nvme", "FAST", "ext4", {Bus::Pcie{}}, {}, true, false},
      {"thunderbolt in the device path", "TB", "apfs", {Bus::Thunderbolt{}}, {}, true, false},
      {"card slot", "SD/DCIM", "exFAT", {Bus::CardSlot{}}, {}, true, false},
      {"lsblk knows nothing", "NOFACTS", "ext4", {Bus::Unidentified{}}, {}, true, false},
      {"device not in sysfs", "GHOST", "ext4", {Bus::Unidentified{}}, {}, true, false},
      {"fusefat", "FAT CARD", "FAT32", {Bus::Unidentified{}}, {}, true, false},
      {"smb share", "Media/Shoot", "SMB", {Bus::Network{"SMB", "Studio-NAS"}}, {}, true, true},
      {"nfs share", "export", "NFS", {Bus::Network{"NFS", "host"}}, {}, true, true},
      {"below a volume not mounted now", "GONE/Day 1", std::nullopt, {}, {}, false, false},
      {"below a volume that is not there", "MISSING/Day 1", std::nullopt, {}, {}, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Quick q = quick_check(c.root / k.dest, c.places);
    EXPECT_EQ(q.fs, k.fs);
    EXPECT_EQ(q.bus, k.bus);
    EXPECT_EQ(q.hops, k.hops);
    EXPECT_EQ(q.free.has_value(), k.free);
    EXPECT_EQ(q.latency.has_value(), k.latency);
  }
  // Covers the whole fixture after all the destinations, including the two shares for which a
  // latency was measured.
  EXPECT_EQ(leftovers(c.dir.path()), std::vector<std::string>{});
}

TEST(QuickCheck, OutsideTheVolumeRootsTheNearestExistingFolderCounts) {
  test::TempDir dir;
  Places p;
  p.roots = {dir / "media"};
  p.mountinfo = dir / "mountinfo";
  write(p.mountinfo, test::mountinfo_line("/", "ext4", "/dev/vda"));
  p.sys = dir / "sys";
  // Neither tool exists, so the file system type has to come from the mount table.
  p.lsblk = p.blkid = dir / "no-tool";
  const Quick q = quick_check(dir / "not" / "yet" / "made", p);
  EXPECT_EQ(q.fs, "ext4");
  EXPECT_TRUE(q.free);
  EXPECT_TRUE(quick_check("", p) == Quick{});
}

TEST(QuickCheck, ServerOfAShareSource) {
  for (const auto& [source, server] : std::vector<std::pair<std::string, std::string>>{
           {"//user@Studio-NAS._smb._tcp.local/Media", "Studio-NAS"},
           {"//nas/share", "nas"},
           {"//a@b@nas.local/x", "nas.local"},
           {"host:/export", "host"},
           {"host", "host"},
           {"https://me@dav.example.com:8443/remote.php/dav", "dav.example.com"}}) {
    EXPECT_EQ(detail::share_server(source), server) << source;
  }
}

TEST(MaxFile, OnlyTheFatFamilyIsLimitedTo4GB) {
  // Case does not matter, but the whole name must match: FAT64 below is not taken for a FAT.
  for (const char* name : {"FAT", "fat16", "fat32", "FAT32", "MSDOS", "msdos"}) {
    EXPECT_TRUE(max_file(name)) << name;
  }
  for (const char* name : {"exFAT", "NTFS", "ext4", "", "FAT64", "vfat"}) {
    EXPECT_FALSE(max_file(name)) << name;
  }
}

TEST(TempFile, NamedByTagProcessAndClockAndRemovedWhenDropped) {
  test::TempDir dir;
  fs::path made;
  {
    // The inner block ends the life of tf before the last check, which shows that its destructor
    // removes the file.
    TempFile tf(dir.path(), "speed-test");
    made = tf.path();
    EXPECT_EQ(made.parent_path(), dir.path());
    const std::regex form(R"(\.korvel-speed-test-(\d+)-[0-9a-f]{8}\.tmp)");
    std::smatch m;
    const std::string name = made.filename().native();
    ASSERT_TRUE(std::regex_match(name, m, form)) << name;
    EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
    EXPECT_FALSE(fs::exists(made));  // naming touches no disk
    write(made, "x");
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(SpeedTest, TheDataIsTheXorshiftStream) {
  // Twenty bytes are two full words and a tail of four, so the fill also has to cope with a size
  // that is not a multiple of eight.
  unsigned char b[20];
  detail::fill_random(reinterpret_cast<char*>(b), sizeof b);
  auto word = [&](int i) {
    uint64_t w = 0;
    // Goes from the highest byte down, reading each word as little-endian whatever the host's byte
    // order: the first word ends in ad, so b[0] must be 0xad.
    for (int k = 7; k >= 0; --k) w = (w << 8) | b[i * 8 + k];
    return w;
  };
  EXPECT_EQ(word(0), 0xdc1b77ae0bf34dadull);
  EXPECT_EQ(word(1), 0x64f0eeb9026e6076ull);
}

namespace {

Places plain_places(const fs::path& dir) {
  Places p;
  // No caller writes this table, so speed tests given these places run without any mount
  // information.
  p.mountinfo = dir / "mountinfo";
  return p;
}

// Runs a speed test of 4 MiB + 1 byte in `folder` and checks what it reports.
void measure_odd_size(const fs::path& folder) {
  std::atomic<bool> stop{false};
  std::vector<float> seen;
  auto r = speed_test(
      folder, 4 * MiB + 1, stop, [&](float f) { seen.push_back(f); }, plain_places(folder));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_GT(r->write, 0);
  EXPECT_GT(r->read, 0);
  // Two chunks each way, the second one byte long; writing is the first half.
  EXPECT_EQ(seen.size(), 4u);
  // Progress must never go backwards, though equal neighbours would pass.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The size check above only records a failure, so this one stops the helper before it indexes a
  // list that is too short.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_FLOAT_EQ(seen[1], 0.5f);
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

}  // namespace

TEST(SpeedTest, AnOddSizeOnADiskFileSystem) {
  test::TempDir dir;
  measure_odd_size(dir.path());
}

TEST(SpeedTest, AnOddSizeInMemory) {
  // Sixteen megabytes leave room for the test file of 4 MiB + 1 byte.
  test::ScratchMount mem("tmpfs", "size=16m");
  KORVEL_REQUIRE_MOUNT(mem);
  measure_odd_size(mem.path());
}

TEST(SpeedTest, TooSmallASizeTests4MiB) {
  test::TempDir dir;
  std::atomic<bool> stop{false};
  std::vector<float> seen;
  auto r = speed_test(
      dir / "new" / "folder", 10, stop, [&](float f) { seen.push_back(f); },
      plain_places(dir.path()));
  ASSERT_TRUE(r) << r.error().text();
  // The requested 10 bytes are raised to 4 MiB, a single chunk each way: one report when writing
  // ends and one when reading ends.
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_FALSE(fs::exists(dir / "new"));  // measured in the nearest existing folder
}

TEST(SpeedTest, StoppingWhileReadingIsCancelledAndLeavesNoFile) {
  test::TempDir dir;
  std::atomic<bool> stop{false};
  auto r = speed_test(
      dir.path(), 8 * MiB, stop,
      [&](float f) {
        // A report of exactly 0.5 marks the end of writing, so the comparison is strict. With 8
        // MiB in two chunks each way, the flag is set at the first chunk read, with another still
        // to come.
        if (f > 0.5f) stop = true;
      },
      plain_places(dir.path()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(r.error().text(), "Cancelled");
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(SpeedTest, ADestinationOnAnUnmountedVolumeIsNotThereAndNothingIsWritten) {
  Computer c;
  fs::create_directories(c.root / "BACKUP");  // the mount point stays behind as a plain folder
  std::atomic<bool> stop{false};
  // Below the leftover folder, the leftover folder itself, and one that does not exist. None may
  // fall back to the system disk, whose speed would be reported as the drive's. The null progress
  // callback is allowed.
  for (const fs::path& dest : {c.root / "BACKUP" / "Day 1", c.root / "BACKUP", c.root / "GONE"}) {
    auto r = speed_test(dest, 4 * MiB, stop, nullptr, c.places);
    ASSERT_FALSE(r) << dest;
    EXPECT_EQ(r.error().text(), "The destination isn't there.");
    EXPECT_EQ(r.error().error.code, ENOENT);
  }
  EXPECT_EQ(leftovers(c.dir.path()), std::vector<std::string>{});
}

TEST(SpeedTest, AFolderNotYetMadeOnAMountedVolumeUsesItsAncestor) {
  Computer c;
  // The table line is what separates this from the previous test: with it, the missing folders are
  // merely not made yet, and the speed is measured in the volume's own folder.
  const fs::path vol = c.mount("BACKUP", "ext4", "/dev/sdb1");
  std::atomic<bool> stop{false};
  auto r = speed_test(vol / "Day 1" / "A001", 4 * MiB, stop, nullptr, c.places);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(leftovers(c.dir.path()), std::vector<std::string>{});
}
