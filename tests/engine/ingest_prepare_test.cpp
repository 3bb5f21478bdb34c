// Preparing an ingest on real folders: the scan, the lock filter, the plan, the free-space
// refusals of both destinations (an unplugged volume's folder included; a move and a copy on one
// small volume), the `{source}` token and the uploads built straight from the source.
#include "engine/ingest/handover/prepare.hpp"

#include "engine/util/display_text.hpp"

#include <sys/mount.h>

#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include "engine/camera/scan.hpp"
#include "engine/ingest/handover/dest_volume.hpp"
#include "engine/ingest/progress_text.hpp"
#include "support/camera_fixture.hpp"
#include "support/disk_fill.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

namespace korvel::ingest::ui {
namespace {

namespace fs = std::filesystem;

struct Card {
  test::TempDir dir;
  fs::path card = dir.path() / "CARD";
  fs::path primary = dir.path() / "Primary";
  fs::path backup = dir.path() / "Backup";

  Card() {
    fs::create_directories(primary);
    fs::create_directories(backup);
    test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(2000, 'a'));
    test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(3000, 'b'));
    test::touch(card, "PRIVATE/M4ROOT/CLIP/C0001.MP4", std::string(5000, 'c'));
  }

  PrepareInput input() const {
    PrepareInput in;
    in.source = card;
    in.source_token = "CARD";
    in.primary = primary;
    in.volume_roots = std::vector<fs::path>{};
    return in;
  }
};

TEST(Prepare, PlansEveryMediaFileOfACardForBothDestinations) {
  Card c;
  auto in = c.input();
  in.settings.dest_backup = c.backup;
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text;
  EXPECT_EQ(prepared->files.size(), 3u);
  EXPECT_EQ(prepared->plan.primary.size(), 3u);
  EXPECT_EQ(prepared->plan.backup.size(), 3u);
  EXPECT_EQ(prepared->plan.primary_bytes, 10000u);
  for (const auto& copy : prepared->plan.primary) {
    EXPECT_TRUE(display_text::rel_key(c.primary, copy.target).has_value()) << copy.target;
  }
  EXPECT_TRUE(fs::is_empty(c.primary)) << "planning writes nothing";
  EXPECT_TRUE(fs::is_empty(c.backup)) << "planning writes nothing";
}

TEST(Prepare, TheLockFilterDropsOnlyPhotos) {
  Card c;
  auto in = c.input();
  in.settings.locked = settings::LockFilter::Locked;  // nothing on the card is locked
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text;
  ASSERT_EQ(prepared->files.size(), 1u);
  EXPECT_EQ(prepared->files[0].ext, "MP4");
}

// A destination folder that is not there (a remembered folder on a drive that is not connected)
// is refused by its name before anything is read: a run never makes it, and its path's nearest
// folder lies on another disk. The volume's own folder, left behind empty, cannot be reached.
TEST(Prepare, RefusalsNameTheDestinationOrTheBackup) {
  Card c;
  test::TempDir volumes;
  const fs::path shuttle = volumes.path() / "SHUTTLE";
  fs::create_directories(shuttle);  // its drive is unplugged
  const fs::path gone = shuttle / "Jobs";
  struct Case {
    std::optional<fs::path> primary, backup;
    std::vector<std::string> names;
    std::string text;
    bool space = false;  // the refusal keeps what was asked of the folder
  };
  const Case cases[] = {
      {gone, std::nullopt, {"Jobs"}, "Jobs is not there: is its drive connected?"},
      {gone, std::nullopt, {}, "Jobs is not there: is its drive connected?"},
      {std::nullopt,
       gone,
       {"Primary", "Jobs (SHUTTLE)"},
       "Jobs (SHUTTLE) is not there: is its drive connected?"},
      {shuttle,
       std::nullopt,
       {"SHUTTLE"},
       fmt::format("Can't reach the destination {}.", shuttle.string()),
       true},
      {std::nullopt,
       shuttle,
       {"Primary", "SHUTTLE"},
       fmt::format("Can't reach the backup {}.", shuttle.string()),
       true},
  };
  for (const auto& k : cases) {
    auto in = c.input();
    in.volume_roots = std::vector<fs::path>{volumes.path()};
    if (k.primary) in.primary = *k.primary;
    in.settings.dest_backup = k.backup;
    in.dest_names = k.names;
    const auto prepared = prepare(in);
    ASSERT_FALSE(prepared.has_value()) << k.text;
    EXPECT_EQ(prepared.error().text, k.text);
    ASSERT_EQ(prepared.error().space.has_value(), k.space) << k.text;
    if (!k.space) continue;
    EXPECT_EQ(prepared.error().space->folder, shuttle);
    EXPECT_EQ(prepared.error().space->backup, !k.primary);
  }
  EXPECT_EQ(fs::directory_iterator(shuttle), fs::directory_iterator()) << "nothing made there";
}

// A drive mounted at a folder of its own (outside the volume roots) and chosen by its root is that
// drive: remembered with its volume, it plans while mounted; once unmounted, the empty folder it
// leaves on the system disk is refused as a missing folder is, as Primary and as Backup, and
// nothing is made in it. A destination remembered
// without its volume (a settings file of an earlier version) is checked by its folder alone.
TEST(Prepare, ADrivesOwnFolderLeftEmptyByItsDriveIsNotThere) {
  Card c;
  test::TempDir out;
  const fs::path point = out / "E";
  std::optional<settings::DestVolume> chosen;
  {
    test::ImageMount vol(test::ImageMount::Kind::Ext4, point, "E", 160);
    KORVEL_REQUIRE_MOUNT(vol);
    chosen = dest_volume(point);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(system::same_path(chosen->mount_point, fs::canonical(point)));
    EXPECT_TRUE(dest_there(point, *chosen));
    auto in = c.input();
    in.primary = point;
    in.settings.dest_primary = point;
    in.settings.dest_primary_volume = *chosen;
    const auto prepared = prepare(in);
    EXPECT_TRUE(prepared.has_value()) << prepared.error().text;
    ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  }
  ASSERT_TRUE(fs::is_directory(point));
  EXPECT_FALSE(dest_there(point, *chosen));
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "Backup" : "Primary");
    auto in = c.input();
    in.dest_names =
        backup ? std::vector<std::string>{"Primary", "E"} : std::vector<std::string>{"E"};
    if (backup) {
      in.settings.dest_backup = point;
      in.settings.dest_backup_volume = *chosen;
    } else {
      in.primary = point;
      in.settings.dest_primary = point;
      in.settings.dest_primary_volume = *chosen;
    }
    const auto refused = prepare(in);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "E is not there: is its drive connected?");
    EXPECT_FALSE(refused.error().space.has_value());
    // An earlier version's settings: the folder alone, which is there.
    (backup ? in.settings.dest_backup_volume : in.settings.dest_primary_volume) = {};
    const auto planned = prepare(in);
    EXPECT_TRUE(planned.has_value()) << planned.error().text;
  }
  EXPECT_TRUE(fs::is_empty(point)) << "nothing made in the empty mount point";
}

// A card and its Primary on one small volume with 12 MB free: moved by renames, its 36 MB need
// only room for the paper trail; copied, they are refused with the figures and the margin kept.
// A volume too full even for the trail refuses the move without a margin. Each refusal keeps what
// was asked of which folder.
TEST(Prepare, AMoveOnOneVolumeAsksForItsPaperTrailAndACopyForItsFilesAndTheMargin) {
  test::ScratchMount volume("tmpfs", "size=48m");
  KORVEL_REQUIRE_MOUNT(volume);
  const fs::path card = volume.path() / "CARD", primary = volume.path() / "Primary";
  fs::create_directories(primary);
  for (int i = 1; i <= 3; ++i) {
    test::write_bytes(card / fmt::format("DCIM/100CANON/IMG_000{}.JPG", i), 12'000'000);
  }
  const auto free_now = [&] { return *progress::free_space(volume.path(), {}); };
  test::write_bytes(volume.path() / "filler", free_now() - 12'000'000);
  PrepareInput in;
  in.source = card;
  in.source_token = "CARD";
  in.primary = primary;
  in.volume_roots = std::vector<fs::path>{};

  in.move_files = true;
  auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text;
  EXPECT_EQ(prepared->plan.primary.size(), 3u);
  EXPECT_EQ(prepared->plan.primary_bytes, 36'000'000u);

  in.move_files = false;
  prepared = prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().text,
            fmt::format("Not enough space on the destination: 36 MB needed and 67 MB kept free; "
                        "{} free.",
                        display_text::human_bytes(free_now())));
  // Each file as the pages it takes there, and the paper trail of all three.
  const uint64_t unit = *progress::allocation_unit(primary);
  const uint64_t copied =
      3 * progress::allocated(12'000'000, unit) + progress::trail_bytes(3, unit, false);
  EXPECT_EQ(prepared.error().space, (SpaceNeed{primary, copied, progress::kFreeMargin, false}));

  const uint64_t trail = progress::trail_bytes(3, unit, false);
  test::write_bytes(volume.path() / "more filler", free_now() - trail / 2);
  in.move_files = true;
  prepared = prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().text,
            fmt::format("Not enough space on the destination: {} needed, {} free.",
                        display_text::human_bytes(trail), display_text::human_bytes(free_now())));
  EXPECT_EQ(prepared.error().space, (SpaceNeed{primary, trail, 0, false}));
  // The window weighs the same need again against the space it measures later.
  EXPECT_EQ(space_refusal(*prepared.error().space, trail), std::nullopt);
  EXPECT_EQ(space_refusal(SpaceNeed{primary, 1'000'000, progress::kFreeMargin, true}, 63'000'000),
            "Not enough space on the backup: 1 MB needed and 67 MB kept free; 63 MB free.");
}

// A Backup folder on the Primary's volume, with room for one copy of the card and its margin but
// not for two: Start refuses it, asking of the Backup's folder for both copies; with a Backup on
// another volume the same room is enough.
TEST(Prepare, ABackupOnThePrimarysVolumeAsksForRoomForBothCopies) {
  test::ScratchMount volume("tmpfs", "size=128m");
  KORVEL_REQUIRE_MOUNT(volume);
  test::TempDir cards;
  const fs::path card = cards / "CARD";
  for (int i = 1; i <= 3; ++i) {
    test::write_bytes(card / fmt::format("DCIM/100CANON/IMG_000{}.JPG", i), 2'000'000);
  }
  const fs::path primary = volume.path() / "Primary", backup = volume.path() / "Backup";
  fs::create_directories(primary);
  fs::create_directories(backup);
  PrepareInput in;
  in.source = card;
  in.source_token = "CARD";
  in.primary = primary;
  in.volume_roots = std::vector<fs::path>{};
  const uint64_t unit = *progress::allocation_unit(primary);
  const uint64_t one =
      3 * progress::allocated(2'000'000, unit) + progress::trail_bytes(3, unit, false);
  const auto free_now = [&] { return *progress::free_space(volume.path(), {}); };
  // Room for one copy and the margin, and half a copy more.
  test::write_bytes(volume.path() / "filler", free_now() - (progress::kFreeMargin + one + one / 2));
  in.settings.dest_backup = backup;
  auto prepared = prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().space, (SpaceNeed{backup, 2 * one, progress::kFreeMargin, true}));
  EXPECT_EQ(prepared.error().text,
            fmt::format("Not enough space on the backup: {} needed and 67 MB kept free; {} free.",
                        display_text::human_bytes(2 * one), display_text::human_bytes(free_now())));

  test::TempDir elsewhere;
  in.settings.dest_backup = elsewhere.path();
  prepared = prepare(in);
  EXPECT_TRUE(prepared.has_value()) << prepared.error().text;
}

TEST(Prepare, AnUnreadableSourceAndABadTemplateAreSentences) {
  Card c;
  auto in = c.input();
  in.source = c.dir.path() / "missing";
  auto prepared = prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_TRUE(prepared.error().text.starts_with("Can't read ")) << prepared.error().text;
  EXPECT_FALSE(prepared.error().space);

  in = c.input();
  in.settings.templates.photos.rename = true;
  in.settings.templates.photos.name = "{nonsense}";
  prepared = prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_TRUE(prepared.error().text.starts_with("Template: ")) << prepared.error().text;
}

TEST(Prepare, ACloudPrimaryIsPlannedWithoutTouchingItsPlaceholder) {
  Card c;
  auto in = c.input();
  in.primary = cloud_plan_root();
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text;
  EXPECT_FALSE(fs::exists(cloud_plan_root()));
}

// The capture dates the clock survey read are taken for every file scanned the same at Start;
// a file changed since is read again (here without ExifTool: no date, so not the survey's).
TEST(Prepare, TheSurveysCaptureDatesAreTakenForUnchangedFilesOnly) {
  Card c;
  auto in = c.input();
  in.settings.templates.photos.folder = "{year4}-{month0}-{day0}";
  auto scanned = camera::scan(c.card, camera::Selection::all());
  ASSERT_TRUE(scanned) << scanned.error().text();
  auto known = std::make_shared<KnownClocks>();
  known->files = scanned->files;
  for (auto& f : known->files) {
    ClockInfo info;
    info.captured = f.stem == "IMG_0001" ? clock::make_time(2024, 5, 1, 10, 0, 0)
                                         : clock::make_time(2023, 1, 2, 10, 0, 0);
    known->facts.emplace(f.path, info);
    if (f.stem == "IMG_0002") f.size = 1;  // scanned otherwise at the time of the survey
  }
  in.known = known;
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text;
  size_t photos = 0;
  for (const auto& copy : prepared->plan.primary) {
    const std::string dated = copy.target.parent_path().filename().string();
    if (copy.file->stem == "IMG_0001") {
      EXPECT_EQ(dated, "2024-05-01");
      ++photos;
    } else if (copy.file->stem == "IMG_0002") {
      EXPECT_NE(dated, "2023-01-02");
      ++photos;
    }
  }
  EXPECT_EQ(photos, 2u);
}

TEST(Prepare, SourceToken) {
  EXPECT_EQ(source_token("A001 \u203a DCIM"), "A001");
  EXPECT_EQ(source_token("A001"), "A001");
  EXPECT_EQ(source_token(" \u203a DCIM"), "");
}

TEST(SourceJobs, KeysBelowTheAccountPrefixAndOneJobPerStagedSidecar) {
  Card c;
  auto in = c.input();
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text;
  const Plan& plan = prepared->plan;
  settings::CloudAccount account;
  account.id = "acc";
  account.path = "/shots/";
  const fs::path staged = test::touch(c.dir.path(), "staged/one.xmp");
  StagedSidecars sidecars{{plan.primary[0].sidecar, staged}};
  const auto jobs = source_jobs(account, plan, sidecars, 7);
  ASSERT_EQ(jobs.size(), plan.primary.size() + 1);
  EXPECT_EQ(jobs[0].key, "shots/" + *display_text::rel_key(c.primary, plan.primary[0].target));
  EXPECT_EQ(jobs[0].path, plan.primary[0].file->path);
  EXPECT_EQ(jobs[1].path, staged);
  EXPECT_EQ(jobs[1].key, "shots/" + *display_text::rel_key(c.primary, plan.primary[0].sidecar));
  for (const auto& j : jobs) {
    EXPECT_EQ(j.batch, 7u);
    EXPECT_TRUE(j.keep_existing);
    EXPECT_FALSE(j.check_first);
    EXPECT_EQ(j.account, "acc");
  }
  account.path = "";
  EXPECT_EQ(source_jobs(account, plan, {}, 7)[0].key,
            *display_text::rel_key(c.primary, plan.primary[0].target));
}

// A move goes only on one writable mount: from a read-only mount of the Primary's file system
// (one device, as a locked card's is not, but as a read-only bind mount is) it is refused as
// read-only, and between two writable mounts of it (where every rename fails with EXDEV) as
// mounted apart.
TEST(MoveRefusal, AReadOnlyCardAndAnotherMountOfTheVolumeAreCopied) {
  test::TempDir dir, rw;
  fs::create_directories(dir / "card");
  fs::create_directories(dir / "P");
  EXPECT_EQ(move_refusal(dir / "card", dir / "P", "CARD"), std::nullopt);
  test::ReadOnlyBind ro(dir / "card");
  KORVEL_REQUIRE_MOUNT(ro);
  EXPECT_EQ(move_refusal(ro.path(), dir / "P", "CARD"),
            "CARD is read-only: files are copied and stay on the card");
  ASSERT_EQ(::mount((dir / "card").c_str(), rw.path().c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  EXPECT_EQ(move_refusal(rw.path(), dir / "P", "CARD"),
            "CARD is mounted apart from the Primary: files are copied and stay on the card");
  ::umount2(rw.path().c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace korvel::ingest::ui
