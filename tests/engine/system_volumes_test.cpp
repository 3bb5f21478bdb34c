#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <fstream>

#include "engine/media/cache_folder.hpp"
#include "engine/system/mounts.hpp"
#include "engine/system/volumes.hpp"
#include "support/camera_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using namespace korvel::system;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Two volume roots ("media/u" and "mnt") in a fresh folder, with the tables beside them.
struct Tree {
  test::TempDir dir;
  fs::path media = fs::canonical(dir.path()) / "media" / "u";
  fs::path mnt = fs::canonical(dir.path()) / "mnt";
  Places places;

  Tree() {
    fs::create_directories(media);
    fs::create_directories(mnt);
    places.roots = {media, mnt};
    places.mountinfo = dir / "mountinfo";
    places.utab = dir / "utab";
    places.fstab = dir / "fstab";
    places.sys = dir / "sys";
    write(places.mountinfo, test::mountinfo_line("/", "ext4", "/dev/vda"));
  }
  // A mounted volume folder: its folder and its mount-table line.
  fs::path mount(const fs::path& root, const std::string& name, const std::string& type = "ext4",
                 const std::string& source = "/dev/sdz1") {
    const fs::path p = root / name;
    fs::create_directories(p);
    std::ofstream(places.mountinfo, std::ios::app) << test::mountinfo_line(p, type, source);
    return p;
  }
};

std::vector<std::string> names(const std::vector<volumes::Volume>& vs) {
  std::vector<std::string> out;
  for (const auto& v : vs) out.push_back(v.name);
  return out;
}

}  // namespace

TEST(ListVolumes, MountPointsBelowTheRootsCardsFirstThenByPath) {
  Tree t;
  const fs::path card = t.mount(t.media, "CARD A", "vfat", "/dev/sdz1");  // label with a space
  test::mkdir(card, "DCIM/100CANON");
  t.mount(t.media, "B_001", "exfat", "/dev/sdy1");
  t.mount(t.media, "A_002", "fuseblk", "/dev/sdx1");
  t.mount(t.mnt, "Backup", "ext4", "/dev/sdw1");
  // Left out: hidden by utab, hidden by fstab (escaped name), a dot name, a pseudo file system,
  // a plain folder, a link to a mounted volume, a file.
  t.mount(t.media, "Recovery", "ext4", "/dev/sdv1");
  write(t.places.utab, "SRC=/dev/sdv1 TARGET=" + (t.media / "Recovery").native() +
                           " ROOT=/ OPTS=uhelper=udisks2,x-gvfs-hide\n");
  t.mount(t.mnt, "Swap Disk", "ext4", "/dev/sdu1");
  write(t.places.fstab, "# comment\nUUID=1234 " + (t.mnt / "Swap\\040Disk").native() +
                            " ext4 defaults,x-gvfs-hide 0 2\n");
  t.mount(t.media, ".hidden", "ext4", "/dev/sdt1");
  t.mount(t.mnt, "proc", "proc", "proc");
  fs::create_directories(t.media / "Plain");
  fs::create_directory_symlink(t.media / "B_001", t.media / "Link");
  test::touch(t.media, "file.txt");
  // Even where the table names them.
  std::ofstream(t.places.mountinfo, std::ios::app)
      << test::mountinfo_line(t.media / "Link", "ext4", "/dev/sdy1")
      << test::mountinfo_line(t.media / "file.txt", "ext4", "/dev/sds1");

  const auto vs = volumes::list_volumes(t.places);
  EXPECT_EQ(names(vs), (std::vector<std::string>{"CARD A", "A_002", "B_001", "Backup"}));
  ASSERT_EQ(vs.size(), 4u);
  EXPECT_TRUE(vs[0].card);
  EXPECT_EQ(vs[0].path, card);
  for (const auto& v : vs) {
    EXPECT_GT(v.total, 0u) << v.name;
    EXPECT_LE(v.used, v.total) << v.name;
    // Free is what an unprivileged writer can use (as a destination's free space reads),
    // not total − used, which counts the blocks kept for root.
    struct statvfs now {};
    ASSERT_EQ(::statvfs(v.path.c_str(), &now), 0) << v.name;
    ASSERT_TRUE(v.available) << v.name;
    // Others write to this file system meanwhile: the two readings agree within 256 MiB.
    const auto avail = static_cast<double>(uint64_t(now.f_bavail) * now.f_frsize);
    EXPECT_EQ(v.free(), *v.available) << v.name;
    EXPECT_NEAR(static_cast<double>(v.free()), avail, 256.0 * 1024 * 1024) << v.name;
  }
  EXPECT_FALSE(vs[1].card);
}

TEST(ListVolumes, MissingRootsAndAMissingTableGiveNothing) {
  Tree t;
  t.mount(t.media, "CARD");
  Places p = t.places;
  p.mountinfo = t.dir / "no-such-table";
  EXPECT_TRUE(volumes::list_volumes(p).empty());
  p = t.places;
  p.roots = {t.dir / "nowhere"};
  EXPECT_TRUE(volumes::list_volumes(p).empty());
}

TEST(ListVolumes, TheTopmostOfStackedMountsDecides) {
  Tree t;
  t.mount(t.mnt, "nas", "nfs4", "host:/export");
  t.mount(t.mnt, "auto", "ext4", "/dev/sdb1");
  t.mount(t.mnt, "auto", "autofs", "systemd-1");  // a trigger mounted over it
  EXPECT_EQ(names(volumes::list_volumes(t.places)), (std::vector<std::string>{"nas"}));
}

TEST(NameMatches, PiecesAreTrimmedBlankPiecesSkippedAndCaseIgnored) {
  struct Case {
    const char* patterns;
    const char* name;
    bool match;
  };
  for (const Case& c :
       {Case{" ; A* ; ", "a001", true}, Case{"A*", "", false}, Case{"", "a001", false},
        Case{" ; ; ", "a001", false}, Case{"EOS_DIGITAL;UNTITLED", "untitled", true},
        Case{"B*_*", "B001", false}, Case{"B*_*", "b001_x", true}, Case{"CARD?", "CARDS", false}}) {
    EXPECT_EQ(volumes::name_matches(c.patterns, c.name), c.match)
        << '"' << c.patterns << "\" vs \"" << c.name << '"';
  }
}

namespace {

// A tree whose tools are fakes that append their arguments to `calls` and, for unmounting verbs,
// replace the mount table by `after` (the table without the ejected volume).
struct EjectTree : Tree {
  fs::path calls = dir / "calls";
  fs::path after = dir / "after";
  fs::path bin = dir / "bin";

  std::string recorder(const std::string& name, const std::string& on_unmount, int status = 0,
                       const std::string& say = "") {
    return "echo \"" + name + " $*\" >> '" + calls.native() + "'\n" + on_unmount + "\n" + say +
           "\nexit " + std::to_string(status);
  }
  void fakes(int status = 0, const std::string& say = "") {
    const std::string swap = "cp '" + after.native() + "' '" + places.mountinfo.native() + "'";
    const std::string unmount_if = "case \"$1\" in unmount|-u|--) " + swap + ";; esac";
    places.udisksctl =
        test::fake_tool(bin, "udisksctl", recorder("udisksctl", unmount_if, status, say));
    places.umount = test::fake_tool(bin, "umount", recorder("umount", unmount_if, status, say));
    places.fusermount =
        test::fake_tool(bin, "fusermount", recorder("fusermount", unmount_if, status, say));
  }
  // The disk sdz with its partition sdz1 in a sysfs tree.
  void disk() {
    const fs::path d = places.sys /
                       "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
                       "target6:0:0/6:0:0:0/block/sdz";
    fs::create_directories(d / "sdz1");
    write(d / "sdz1" / "partition", "1\n");
    fs::create_directories(places.sys / "class/block");
    fs::create_directory_symlink(d, places.sys / "class/block/sdz");
    fs::create_directory_symlink(d / "sdz1", places.sys / "class/block/sdz1");
  }
  std::string recorded() { return test::read_file(calls); }
};

}  // namespace

TEST(Eject, EachKindOfMountGoesToItsToolAndEndsWhenTheTableNoLongerListsIt) {
  struct Case {
    const char* type;
    const char* source;
    bool udisks_installed;
    const char* calls;  // with <p> for the mount point
  };
  for (const Case& c : {
           Case{"vfat", "/dev/sdz1", true,
                "udisksctl unmount -b /dev/sdz1\n"
                "udisksctl power-off -b /dev/sdz\n"},
           Case{"vfat", "/dev/sdz1", false, "umount -- <p>\n"},
           Case{"fuseblk", "/dev/sdz1", true, "fusermount -u -- <p>\n"},
           Case{"fuse.fusefat", "fusefat", true, "fusermount -u -- <p>\n"},
           Case{"cifs", "//user@Studio-NAS._smb._tcp.local/Media", true, "umount -- <p>\n"},
           Case{"nfs4", "host:/export", true, "umount -- <p>\n"},
           Case{"tmpfs", "tmpfs", true, "umount -- <p>\n"},
       }) {
    SCOPED_TRACE(std::string(c.type) + (c.udisks_installed ? "" : " without udisks"));
    EjectTree t;
    t.disk();
    fs::copy_file(t.places.mountinfo, t.after);
    const fs::path point = t.mount(t.media, "NO NAME", c.type, c.source);
    t.fakes();
    if (!c.udisks_installed) t.places.udisksctl = t.bin / "not-installed";
    ASSERT_TRUE(volumes::eject(point, t.places));
    std::string expected = c.calls;
    if (auto at = expected.find("<p>"); at != std::string::npos) {
      expected.replace(at, 3, point.native());
    }
    EXPECT_EQ(t.recorded(), expected);
    EXPECT_TRUE(volumes::list_volumes(t.places).empty());
  }
}

TEST(Eject, TheToolsMessageIsItsStandardErrorElseItsStandardOutput) {
  struct Case {
    const char* say;
    const char* message;
  };
  for (const Case& c :
       {Case{"echo ' target is busy ' >&2; echo noise", "eject failed: target is busy"},
        Case{"echo '  busy  '", "eject failed: busy"}, Case{"", "eject failed: "}}) {
    EjectTree t;
    fs::copy_file(t.places.mountinfo, t.after);
    const fs::path point = t.mount(t.media, "CARD", "cifs", "//nas/share");
    t.fakes(32, c.say);
    auto r = volumes::eject(point, t.places);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(Eject, APathThatIsNotAListedVolumeIsRefused) {
  EjectTree t;
  const fs::path point = t.mount(t.media, "CARD");
  fs::create_directories(point / "DCIM");
  t.fakes();
  for (const fs::path& p : {point / "DCIM", t.media / "Elsewhere", t.media}) {
    auto r = volumes::eject(p, t.places);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), p.native() + " is not an ejectable volume");
  }
  EXPECT_FALSE(fs::exists(t.calls));
}

TEST(Eject, AVolumeThatStaysMountedFailsAfterTheWait) {
  EjectTree t;
  const fs::path point = t.mount(t.mnt, "Stuck", "cifs", "//nas/share");
  fs::copy_file(t.places.mountinfo, t.after);  // the table keeps listing it
  t.fakes();
  auto r = volumes::eject(point, t.places);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), point.native() + " is still mounted (in use?)");
}

// Whether a folder's drive is there: a volume root's child is a drive's mount point, so below an
// unmounted one (gone, or an empty folder left behind) the drive is not there, and so below an
// fstab mount point that is not mounted; missing parents elsewhere (or below a mounted drive) are
// a folder to make. The Preferences words follow the same answer.
TEST(DriveMissing, OnlyAPlaceWhereADriveIsMountedAndIsNotCounts) {
  Tree t;
  const fs::path ssd = t.mount(t.media, "SSD");
  fs::create_directories(t.media / "EMPTY");
  const fs::path top = fs::canonical(t.dir.path());
  const fs::path srv = top / "srv" / "my ssd", raid = top / "srv" / "raid";
  fs::create_directories(srv);
  t.mount(top / "srv", "raid");
  // fstab names its points with the kernel's escapes (\040 for a space).
  write(t.places.fstab, "/dev/vda / ext4 defaults 0 1\nUUID=1234 " +
                            (top / "srv" / "my\\040ssd").string() + " ext4 noauto 0 0\n/dev/sdc1 " +
                            raid.string() + " ext4 defaults 0 2\nnone swap sw 0 0\n");
  fs::create_directories(top / "home");
  fs::create_symlink(t.media / "EMPTY", top / "home" / "linked");
  struct Case {
    fs::path path;
    bool missing;
  };
  const Case cases[] = {
      {ssd / "Korvel cache" / "thumbs", false},  // the drive is there: its parents are made
      {ssd, false},
      {t.media / "GONE" / "Korvel cache", true},   // unplugged, its mount point removed
      {t.media / "EMPTY" / "Korvel cache", true},  // unplugged, an empty folder left
      {t.media / "EMPTY", true},
      {top / "home" / "linked" / "cache", true},  // a link into an empty mount point
      {t.mnt / "backup" / "cache", true},
      {t.media, false},                                // the root itself is no drive
      {top / "home" / "me" / "new" / "cache", false},  // the system disk, parents missing
      {srv / "cache", true},                           // an fstab drive not mounted
      {srv, true},
      {raid / "cache", false},  // an fstab drive mounted
  };
  for (const auto& c : cases) EXPECT_EQ(drive_missing(t.places, c.path), c.missing) << c.path;
  // Below a place where drives are mounted at any depth (the folder the user's root lies in), a
  // folder is on a drive only where one is mounted on its way, whatever the names.
  Places deep = t.places;
  const fs::path place = t.media.parent_path();
  deep.drive_places = {place};
  const fs::path label = t.mount(place, "LABEL");
  fs::create_directories(place / "other" / "CARD");
  const Case below_place[] = {
      {label / "cache", false},  // a drive mounted straight under the place
      {label, false},
      {place / "GONE" / "cache", true},
      {place / "other" / "CARD" / "cache", true},  // another user's empty mount point
      {place / "other" / "cache", true},
      {t.media, true},  // the user's root, nothing mounted at it
      {ssd / "cache", false},
      {place, false},  // the place itself is no drive
  };
  for (const auto& c : below_place) EXPECT_EQ(drive_missing(deep, c.path), c.missing) << c.path;
  // Without the kernel's table nothing is refused.
  Places blind = t.places;
  blind.mountinfo = t.dir / "no such table";
  EXPECT_FALSE(drive_missing(blind, t.media / "GONE" / "cache"));

  EXPECT_EQ(media::usable_location(t.media / "GONE", t.places), std::nullopt);
  EXPECT_EQ(media::usable_location(ssd / "c", t.places), ssd / "c");
  EXPECT_EQ(media::usable_location(std::nullopt, t.places), std::nullopt);
  const fs::path fallback = top / "home" / ".cache" / "Korvel" / "thumbs";
  EXPECT_EQ(media::location_note(t.media / "GONE", fallback, t.places),
            "The cache folder's drive is not there: thumbnails are kept in " + fallback.string() +
                " until it is back.");
  EXPECT_EQ(media::location_note(ssd / "c", fallback, t.places),
            "The cache folder's drive is back: thumbnails are kept there from the next start.");
  EXPECT_EQ(media::location_note(ssd / "c", ssd / "c" / "thumbs", t.places), "");
  EXPECT_EQ(media::location_note(std::nullopt, fallback, t.places), "");
  // The cache's own write makes no folder where the drive is not.
  EXPECT_FALSE(media::create_cache_dir(t.media / "GONE" / "c" / "thumbs", t.places));
  EXPECT_FALSE(fs::exists(t.media / "GONE"));
  EXPECT_TRUE(media::create_cache_dir(ssd / "c" / "thumbs", t.places));
  EXPECT_TRUE(fs::is_directory(ssd / "c" / "thumbs"));
}
