// Start in the Ingest window against the window's interface (without its view): the refusals in
// their order, the recent destinations, the preparation on real folders up to the hand-over to
// the transfer controller, and a failed preparation that leaves Start usable.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "desktop/ingest/ingest_ui.hpp"
#include "engine/util/files.hpp"
#include "support/camera_fixture.hpp"
#include "support/event_loop.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using ingest::FileRecord;
using ingest::FileResult;
using ingest::IngestDialog;
using ingest::IngestRequest;
using ingest::IngestSummary;
using ingest::IngestUi;
using ingest::Source;
using ingest::Volume;
namespace fs = std::filesystem;

namespace {

template <typename F>
bool wait_for(F done, qint64 limit_ms = 5000) {
  test::pump_until(done, limit_ms);
  return done();
}

struct Fixture {
  test::TempDir dir;
  settings::Settings settings = settings::Settings::defaults();
  metadata::ExifToolSlot exiftool;  // empty unless a test fills it
  std::shared_ptr<IngestUi> ui;
  std::vector<IngestRequest> begun;
  bool running = false;

  // The destination folders the tests choose are there, as Start requires.
  Fixture() {
    for (const char* folder : {"P", "AB", "Backup"}) fs::create_directories(dir / folder);
    (void)test::quick_engine();
    settings::CloudAccount account;
    account.id = "acc";
    account.label = "Studio";
    account.connected = true;
    settings.cloud.accounts.push_back(account);
    IngestUi::Services s;
    s.list_volumes = [] { return std::vector<Volume>{}; };
    s.show_window = [](QWindow*, bool) { return true; };
    s.quick_check = [](const fs::path&) { return system::health::Quick{}; };
    ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, settings,
                          dir / "config/settings.json", exiftool, nullptr, std::move(s));
    ui->set_transfer_running([this] { return running; });
    ui->set_begin_transfer([this](IngestRequest r, auto, auto) { begun.push_back(std::move(r)); });
  }

  IngestDialog& w() { return ui->window(); }

  fs::path card() {
    const fs::path root = dir / "A";
    test::touch(root, "DCIM/100CANON/IMG_0001.JPG", std::string(2000, 'a'));
    test::touch(root, "DCIM/100CANON/IMG_0002.JPG", std::string(3000, 'b'));
    return root;
  }
};

TEST(IngestStart, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    const char* primary;  // below the temporary folder; "" none
    const char* backup;
    bool cloud_primary, card, running;
    const char* text;  // "" nothing shown and nothing started
  };
  const Case cases[] = {
      {"no destination", "", "", false, false, false, ""},
      {"Primary is the source", "A", "", false, false, false,
       "A destination can't be inside the source."},
      {"Primary inside the source", "A/out", "", false, false, false,
       "A destination can't be inside the source."},
      {"Backup inside the source", "P", "A/DCIM", false, false, false,
       "A destination can't be inside the source."},
      {"Backup is the Primary", "P", "P", false, false, false,
       "The backup can't be the primary folder, or inside it."},
      {"Backup inside the Primary", "P", "P/b", false, false, false,
       "The backup can't be the primary folder, or inside it."},
      {"Primary inside the Backup", "P/b", "P", false, false, false,
       "The backup can't be the primary folder, or inside it."},
      {"card to a cloud Primary, even with a Backup", "", "B", true, true, false,
       "A card needs a drive or folder as Primary: it must not stay the only copy while the "
       "uploads run."},
      {"a bad destination before a running ingest", "A", "", false, false, true,
       "A destination can't be inside the source."},
      {"running", "AB", "", false, false, true, "An ingest is already running."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const fs::path a = f.card();
    Source source{a, std::nullopt, std::nullopt};
    if (k.card) source.volume = Volume{a, "A", 0, 0, true};
    f.ui->set_source(source);
    if (*k.primary) f.ui->set_dest(f.dir / k.primary);
    if (k.cloud_primary) f.ui->set_primary_cloud("acc");
    if (*k.backup) f.ui->set_backup(f.dir / k.backup);
    f.running = k.running;
    f.w().set_message("");
    f.ui->start();
    EXPECT_EQ(f.w().message().toStdString(), k.text);
    EXPECT_FALSE(f.w().busy());
  }
}

// A remembered Primary on a drive that is not connected (its mount point's folder left, the
// folder itself not there): the window shows it is not there, with no free space of the disk
// that holds its path, and Start refuses it by name; nothing is made and no transfer begins. The
// same for a Backup, and once the drive is back Start goes ahead.
TEST(IngestStart, ADestinationWhoseDriveIsNotConnectedIsShownAndRefused) {
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "Backup" : "Primary");
    Fixture f;
    fs::create_directories(f.dir / "E");  // the mount point of the drive, not mounted
    const fs::path footage = f.dir / "E" / "Footage";
    f.settings.ingest.dest_primary = backup ? f.dir / "P" : footage;
    if (backup) f.settings.ingest.dest_backup = footage;
    f.ui->open();
    f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
    const std::string role = backup ? "Backup" : "Primary";
    ASSERT_TRUE(wait_for([&] { return f.w().dest_warnings().rows().size() == 1; }));
    EXPECT_EQ(f.w().dest_warnings().rows().at(0).title.toStdString(), role + " is not there");
    EXPECT_EQ(f.w().dest_warnings().rows().at(0).detail.toStdString(),
              "Is its drive connected? Nothing can be copied to it.");
    EXPECT_EQ(f.w().dest_warnings().rows().at(0).dest, backup ? 1 : 0);
    EXPECT_EQ((backup ? f.w().backup_detail() : f.w().dest_detail()).toStdString(), "Not there");
    f.ui->start();
    ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
    EXPECT_EQ(f.w().message().toStdString(), "Footage is not there: is its drive connected?");
    EXPECT_TRUE(f.begun.empty());
    EXPECT_FALSE(fs::exists(footage));
    // The drive is connected again.
    fs::create_directories(footage);
    f.ui->start();
    ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
    EXPECT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
    ASSERT_TRUE(wait_for([&] { return f.w().dest_warnings().rows().empty(); }));
  }
}

// A drive mounted at a folder of its own (outside the volume roots) and chosen as Primary by its
// root is that drive. Chosen while mounted, it is remembered with its volume; once the drive is
// unmounted, the empty folder it leaves on the system disk is shown not there (no free space of
// the system disk) and Start refuses it by name, also in a window opened again from the saved
// settings, and nothing is written into it. A Primary remembered without its volume (an earlier
// version's settings) starts as before, and is remembered with its volume from that first use on.
TEST(IngestStart, ADrivesOwnFolderLeftEmptyByItsDriveIsShownAndRefused) {
  for (const bool earlier_settings : {false, true}) {
    SCOPED_TRACE(earlier_settings ? "remembered without its volume" : "chosen");
    Fixture f;
    const fs::path e = f.dir / "E";
    {
      test::ImageMount vol(test::ImageMount::Kind::Ext4, e, "E", 160);
      KORVEL_REQUIRE_MOUNT(vol);
      if (earlier_settings) f.settings.ingest.dest_primary = e;
      f.ui->open();
      f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
      if (!earlier_settings) f.ui->set_dest(e);
      ASSERT_TRUE(wait_for([&] { return f.w().dest_detail().endsWith(" free"); }));
      f.ui->start();
      ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
      ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
      ASSERT_EQ(::umount2(e.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
    ASSERT_TRUE(fs::is_directory(e));
    if (earlier_settings) {
      // The first use remembered the volume; the next Start takes it along.
      f.ui->start();
      ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
    } else {
      f.ui->hide();
      f.ui->open();
    }
    ASSERT_TRUE(wait_for([&] { return f.w().dest_warnings().rows().size() == 1; }));
    EXPECT_EQ(f.w().dest_warnings().rows().at(0).title.toStdString(), "Primary is not there");
    EXPECT_EQ(f.w().dest_detail().toStdString(), "Not there");
    f.ui->start();
    ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
    EXPECT_EQ(f.w().message().toStdString(), "E is not there: is its drive connected?");
    EXPECT_EQ(f.begun.size(), 1u);
    EXPECT_TRUE(f.settings.ingest.dest_primary_volume.known());
    EXPECT_TRUE(fs::is_empty(e)) << "written into the empty mount point";
  }
}

// A card's own mount point chosen as a folder source is that card: once the card is unmounted,
// the empty folder it leaves reads "CARD is not there: is the card connected?" in the source's
// state and the preview, never as an empty card, and Start refuses it with that sentence; nothing
// is handed over. The same in a window opened from the settings saved by the first Start.
TEST(IngestStart, AFolderSourceLeftEmptyByItsCardIsShownAndRefused) {
  const std::string gone = "CARD is not there: is the card connected?";
  Fixture f;
  const fs::path card = f.dir / "CARD";
  {
    test::ImageMount vol(test::ImageMount::Kind::Ext4, card, "CARD", 64);
    KORVEL_REQUIRE_MOUNT(vol);
    test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(2000, 'a'));
    f.ui->open();
    f.ui->assign(0, card);
    f.ui->set_dest(f.dir / "P");
    ASSERT_TRUE(wait_for([&] { return f.w().source_files() == "1 file"; }));
    f.ui->start();
    ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
    ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
    ASSERT_EQ(::umount2(card.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  }
  ASSERT_TRUE(fs::is_directory(card));
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(), gone);
  EXPECT_EQ(f.begun.size(), 1u);
  ASSERT_TRUE(wait_for([&] { return f.w().source_status().toStdString() == gone; }))
      << f.w().source_status().toStdString();
  EXPECT_EQ(f.w().preview_note().toStdString(), gone);

  // Opened again from what the first Start saved: said before Start, and refused at Start.
  Fixture again;
  again.settings.ingest = f.settings.ingest;
  ASSERT_TRUE(again.settings.ingest.last_folder_source_volume.known());
  again.ui->open();
  ASSERT_TRUE(wait_for([&] { return again.w().source_status().toStdString() == gone; }))
      << again.w().source_status().toStdString();
  EXPECT_EQ(again.w().preview_note().toStdString(), gone);
  again.ui->start();
  ASSERT_TRUE(wait_for([&] { return !again.w().busy(); }));
  EXPECT_EQ(again.w().message().toStdString(), gone);
  EXPECT_TRUE(again.begun.empty());
  EXPECT_TRUE(fs::is_empty(card));
}

// The same folder source's card mounted again while the window is open: the source comes back by
// itself (its files counted, Start planning it), with nothing done in the window.
TEST(IngestStart, AFolderSourceComesBackWhenItsCardIsMountedAgain) {
  const std::string gone = "CARD is not there: is the card connected?";
  Fixture f;
  const fs::path card = f.dir / "CARD";
  test::ImageMount vol(test::ImageMount::Kind::Ext4, card, "CARD", 64);
  KORVEL_REQUIRE_MOUNT(vol);
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(2000, 'a'));
  f.ui->open();
  f.ui->assign(0, card);
  f.ui->set_dest(f.dir / "P");
  ASSERT_TRUE(wait_for([&] { return f.w().source_files() == "1 file"; }));
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();

  // The card unmounted, the window opened again (Start closed it): Start finds its source not
  // there, and the window stays open.
  ASSERT_EQ(::umount2(card.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  f.ui->open();
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(), gone);
  ASSERT_TRUE(wait_for([&] { return f.w().source_status().toStdString() == gone; }))
      << f.w().source_status().toStdString();

  ASSERT_EQ(::mount(vol.device().c_str(), card.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr), 0)
      << std::strerror(errno);
  ASSERT_TRUE(wait_for([&] { return f.w().source_status().toStdString() != gone; }))
      << f.w().source_status().toStdString();
  EXPECT_TRUE(wait_for([&] { return f.w().source_files() == "1 file"; }));
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.begun.size(), 2u) << f.w().message().toStdString();
}

// A Primary chosen as a link to a folder on one drive, the link then led to the same folder on
// another mounted drive: it is not a drive that is not connected. The window says where it is
// now, Start refuses it so, and the tile's menu offers to use it there; chosen so, Start goes
// ahead and the settings remember the new drive. Once that drive is gone too, the folder reads
// as not there again.
TEST(IngestStart, ADestinationNowOnAnotherDriveSaysSoAndCanBeUsedThere) {
  Fixture f;
  test::ImageMount one(test::ImageMount::Kind::Ext4, f.dir / "DATA1", "DATA1", 160);
  KORVEL_REQUIRE_MOUNT(one);
  std::optional<test::ImageMount> two;
  two.emplace(test::ImageMount::Kind::Ext4, f.dir / "DATA2", "DATA2", 160);
  KORVEL_REQUIRE_MOUNT(*two);
  for (const char* d : {"DATA1", "DATA2"}) fs::create_directories(f.dir / d / "Footage");
  const fs::path link = f.dir / "link";
  fs::create_directory_symlink(f.dir / "DATA1" / "Footage", link);
  f.ui->open();
  f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
  f.ui->set_dest(link);
  ASSERT_TRUE(wait_for([&] { return f.w().dest_detail().endsWith(" free"); }));
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();

  fs::remove(link);
  fs::create_directory_symlink(f.dir / "DATA2" / "Footage", link);
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(),
            "link is on DATA2 now, not on DATA1 where it was chosen: choose it again to use it");
  EXPECT_EQ(f.begun.size(), 1u);
  ASSERT_TRUE(wait_for([&] { return f.w().dest_warnings().rows().size() == 1; }));
  EXPECT_EQ(f.w().dest_warnings().rows().at(0).title.toStdString(),
            "Primary is on DATA2 now, not on DATA1 where it was chosen");
  EXPECT_EQ(f.w().dest_warnings().rows().at(0).detail.toStdString(), "Choose it again to use it.");
  EXPECT_EQ(f.w().dest_detail().toStdString(), "On DATA2 now");
  EXPECT_EQ(f.w().dest_elsewhere().toStdString(), "Use it on DATA2");

  emit f.w().dest_action("use-there");
  ASSERT_TRUE(wait_for([&] { return f.w().dest_detail().endsWith(" free"); }));
  EXPECT_TRUE(f.w().dest_elsewhere().isEmpty());
  EXPECT_TRUE(f.w().dest_warnings().rows().empty());
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.begun.size(), 2u) << f.w().message().toStdString();
  EXPECT_EQ(f.settings.ingest.dest_primary_volume.mount_point, f.dir / "DATA2");

  // DATA2 unmounted: its empty mount point holds no Footage; the drive is not connected.
  two.reset();
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(), "link is not there: is its drive connected?");
  EXPECT_EQ(f.begun.size(), 2u);
}

// The same with the first drive unmounted before the link leads to the second: its own drive is
// gone, but the folder is on another mounted drive, not left behind below the old mount point,
// so it reads where it is now, not as a drive that is not connected.
TEST(IngestStart, ADestinationOnAnotherDriveSaysSoWhenItsOwnDriveIsUnmounted) {
  Fixture f;
  std::optional<test::ImageMount> one;
  one.emplace(test::ImageMount::Kind::Ext4, f.dir / "DATA1", "DATA1", 160);
  KORVEL_REQUIRE_MOUNT(*one);
  test::ImageMount two(test::ImageMount::Kind::Ext4, f.dir / "DATA2", "DATA2", 160);
  KORVEL_REQUIRE_MOUNT(two);
  for (const char* d : {"DATA1", "DATA2"}) fs::create_directories(f.dir / d / "Footage");
  const fs::path link = f.dir / "link";
  fs::create_directory_symlink(f.dir / "DATA1" / "Footage", link);
  f.ui->open();
  f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
  f.ui->set_dest(link);
  ASSERT_TRUE(wait_for([&] { return f.w().dest_detail().endsWith(" free"); }));
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();

  one.reset();
  fs::remove(link);
  fs::create_directory_symlink(f.dir / "DATA2" / "Footage", link);
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(),
            "link is on DATA2 now, not on DATA1 where it was chosen: choose it again to use it");
  EXPECT_EQ(f.begun.size(), 1u);
  ASSERT_TRUE(wait_for([&] { return f.w().dest_warnings().rows().size() == 1; }));
  EXPECT_EQ(f.w().dest_warnings().rows().at(0).title.toStdString(),
            "Primary is on DATA2 now, not on DATA1 where it was chosen");
  EXPECT_EQ(f.w().dest_elsewhere().toStdString(), "Use it on DATA2");

  // Led back below DATA1's empty mount point (the system disk): that drive is not connected.
  fs::create_directories(f.dir / "DATA1" / "Footage");
  fs::remove(link);
  fs::create_directory_symlink(f.dir / "DATA1" / "Footage", link);
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(), "link is not there: is its drive connected?");
  EXPECT_EQ(f.begun.size(), 1u);
}

// Card clips as a camera names them, DCIM/100CANON/MVI_0001.MOV (4000 bytes) and MVI_0002.MOV
// (5000 bytes), filled with `fill` and the next letter, both modified at one time (in whole even
// seconds, as FAT keeps it), so that two cards written with other fills differ in their bytes
// alone.
void write_clips(const fs::path& point, char fill) {
  const std::pair<const char*, size_t> clips[] = {{"MVI_0001.MOV", 4000}, {"MVI_0002.MOV", 5000}};
  for (size_t i = 0; i < std::size(clips); ++i) {
    const fs::path p = test::touch(point, fmt::format("DCIM/100CANON/{}", clips[i].first),
                                   std::string(clips[i].second, char(fill + i)));
    const timespec times[2] = {{1715940000, 0}, {1715940000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p << ": " << std::strerror(errno);
  }
}

// Try again continues only the card its transfer read, told by what can be read of it: on exFAT
// its serial, through plain fusefat (whose mount table names no device, so no serial) what its
// first blocks hold. The same card in the reader is prepared again, also once put back after
// another FUSE mount took the device number it had; another card of the same label and clip
// names mounted at the same point plans nothing and says which card to put back: on exFAT one
// with card A's very bytes, on FAT one with other bytes but card A's sizes and times. A card
// swapped while "Preparing…" waits on a capture-date read (after the check before the scan let
// card A through) is refused by the check of the card in the reader after the preparation.
TEST(IngestStart, TryAgainWithAnotherCardInTheReaderPlansNothing) {
  using Kind = test::ImageMount::Kind;
  enum class Then {
    Same,     // card A stays in the reader
    Other,    // card A taken out, card B in its place
    PutBack,  // card A out, another FUSE card mounted elsewhere, card A back at its point
    Swapped,  // card B put in place of card A while the preparation's metadata read is held
  };
  struct Case {
    const char* name;
    Kind kind;
    Then then;
    char b_fill;  // the first byte of card B's clips ('a': card A's bytes)
    bool refused;
  };
  const Case cases[] = {
      {"exFAT, the same card", Kind::Exfat, Then::Same, 0, false},
      {"exFAT, another card with card A's bytes", Kind::Exfat, Then::Other, 'a', true},
      {"exFAT, another card swapped in while Preparing waits", Kind::Exfat, Then::Swapped, 'a',
       true},
      {"FAT32 through fusefat, the same card", Kind::Fat32, Then::Same, 0, false},
      {"FAT32 through fusefat, another card with card A's sizes and times", Kind::Fat32,
       Then::Other, 'x', true},
      {"FAT32 through fusefat, card A put back after another FUSE mount", Kind::Fat32,
       Then::PutBack, 0, false},
      {"FAT32 through fusefat, another card swapped in while Preparing waits", Kind::Fat32,
       Then::Swapped, 'x', true},
  };
  constexpr qint64 kLong = 120'000;  // mounts and FUSE reads under a loaded CI
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The Swapped case's reads of capture dates wait until this folder holds "go".
    const test::TempDir held;
    Fixture f;
    f.settings.ingest.templates.video.folder = "{year4}-{month0}-{day0}";  // needs capture dates
    const fs::path point = f.dir / "EOS_DIGITAL";
    std::optional<test::ImageMount> card;
    card.emplace(k.kind, point, "EOS_DIGITAL");
    KORVEL_REQUIRE_MOUNT(*card);
    ASSERT_NO_FATAL_FAILURE(write_clips(point, 'a'));
    f.ui->open();
    f.ui->set_source(Source{point, std::nullopt, std::nullopt});
    f.ui->set_dest(f.dir / "P");
    f.ui->start();
    ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }, kLong));
    ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
    const IngestRequest first = f.begun.front();
    const auto other_card = [&] {
      card.reset();
      card.emplace(k.kind, point, "EOS_DIGITAL");
      ASSERT_TRUE(card->mounted()) << card->refusal();
      write_clips(point, k.b_fill);
    };

    std::optional<test::ImageMount> elsewhere;
    if (k.then == Then::Other) {
      ASSERT_NO_FATAL_FAILURE(other_card());
    } else if (k.then == Then::PutBack) {
      ASSERT_TRUE(card->take_out()) << card->refusal();
      elsewhere.emplace(Kind::Fat32, f.dir / "OTHER", "OTHER");
      KORVEL_REQUIRE_MOUNT(*elsewhere);
      ASSERT_TRUE(card->put_back()) << card->refusal();
    }
    // ExifTool comes only now, so that nothing but this preparation reads through it.
    if (k.then == Then::Swapped) {
      auto started = metadata::ExifTool::start(
          metadata::ExifCmd{test::fake_exiftool(), {"--hold-reads=" + held.path().native()}},
          metadata::ExifTool::Options{std::chrono::milliseconds(kLong)});
      ASSERT_TRUE(started) << started.error().text();
      ASSERT_TRUE(f.exiftool.set(std::move(*started)));
    }
    std::optional<std::string> reported;
    bool progressed = false;
    f.ui->retry(
        first, [&](const std::string& text) { reported = text; },
        [&](const std::string&) { progressed = true; });
    if (k.then == Then::Swapped) {
      // Scanned on card A and past the check before the scan: its dates are being read.
      ASSERT_TRUE(wait_for([&] { return progressed && !fs::is_empty(held.path()); }, kLong));
      ASSERT_FALSE(reported) << *reported;
      ASSERT_NO_FATAL_FAILURE(other_card());
      test::touch(held.path(), "go");
    }
    ASSERT_TRUE(wait_for([&] { return reported || f.begun.size() > 1; }, kLong));
    if (k.refused) {
      EXPECT_EQ(
          reported.value_or("(prepared)"),
          "The card in the reader is not EOS_DIGITAL that this transfer read: put that card back");
      EXPECT_EQ(f.begun.size(), 1u);
    } else {
      EXPECT_FALSE(reported) << *reported;
      EXPECT_EQ(f.begun.size(), 2u);
      if (f.begun.size() == 2u) {
        EXPECT_EQ(f.begun.back().plan.primary.size(), 2u);
      }
    }
  }
}

// A remembered volume belongs to its folder: settings whose Primary was changed by hand (or
// imported) to a folder on another drive, its volume still the old folder's, use the new folder
// as it is, and its first Start remembers the drive it is on.
TEST(IngestStart, AVolumeLearntForAnotherFolderIsLearntAgain) {
  Fixture f;
  test::ImageMount one(test::ImageMount::Kind::Ext4, f.dir / "DATA1", "DATA1", 160);
  KORVEL_REQUIRE_MOUNT(one);
  test::ImageMount two(test::ImageMount::Kind::Ext4, f.dir / "DATA2", "DATA2", 160);
  KORVEL_REQUIRE_MOUNT(two);
  for (const char* d : {"DATA1", "DATA2"}) fs::create_directories(f.dir / d / "Footage");
  f.settings.ingest.dest_primary = f.dir / "DATA2" / "Footage";
  f.settings.ingest.dest_primary_volume =
      settings::DestVolume{f.dir / "DATA1", "", f.dir / "DATA1" / "Footage"};
  f.ui->open();
  f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
  ASSERT_TRUE(wait_for([&] { return f.w().dest_detail().endsWith(" free"); }))
      << f.w().dest_detail().toStdString();
  EXPECT_TRUE(f.w().dest_warnings().rows().empty());
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
  ASSERT_TRUE(wait_for(
      [&] { return f.settings.ingest.dest_primary_volume.mount_point == f.dir / "DATA2"; }));
  EXPECT_EQ(f.settings.ingest.dest_primary_volume.folder, f.dir / "DATA2" / "Footage");
}

TEST(IngestStart, ASiblingNamedLikeTheSourceIsPreparedAndHandedOver) {
  Fixture f;
  const fs::path a = f.card();
  f.ui->set_source(Source{a, std::nullopt, std::nullopt});
  f.ui->set_dest(f.dir / "AB");
  f.ui->set_backup(f.dir / "Backup");
  f.ui->start();
  EXPECT_TRUE(f.w().busy());
  EXPECT_EQ(f.w().message().toStdString(), "Preparing A…");
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
  const IngestRequest& r = f.begun[0];
  EXPECT_EQ(r.source, a);
  EXPECT_EQ(r.source_name, "A");
  EXPECT_EQ(r.plan.primary.size(), 2u);
  EXPECT_EQ(r.plan.backup.size(), 2u);
  EXPECT_EQ(r.settings.dest_primary, f.dir / "AB");
  EXPECT_EQ(r.settings.dest_backup, f.dir / "Backup");
  EXPECT_EQ(r.dest_names.size(), 2u);
  EXPECT_FALSE(r.move_files);
  EXPECT_EQ(r.log_dir, f.dir / "config/logs");
}

TEST(IngestStart, AFailedPreparationIsShownAndStartStaysUsable) {
  Fixture f;
  const fs::path empty = f.dir / "Empty";
  fs::create_directories(empty);
  f.ui->set_source(Source{empty, std::nullopt, std::nullopt});
  f.ui->set_dest(f.dir / "P");
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(),
            "Nothing to ingest: no media of the selected types on the source.");
  EXPECT_TRUE(f.begun.empty());
  // Start again: not refused as if something were still being prepared.
  f.card();
  f.ui->set_source(Source{f.dir / "A", std::nullopt, std::nullopt});
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
}

TEST(IngestStart, APlanArrivingWhileAnotherIngestRunsIsRefused) {
  Fixture f;
  f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
  f.ui->set_dest(f.dir / "P");
  f.ui->start();
  f.running = true;  // another transfer began meanwhile
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.w().message().toStdString(), "An ingest is already running.");
  EXPECT_TRUE(f.begun.empty());
}

// A card taken as the source in the Disks mode, unmounted just before Start: its mount point left
// empty, or gone too. Start names the card as gone instead of blaming its contents or failing to
// read its folder, starts nothing, and the notice goes with the source.
TEST(IngestStart, ACardUnmountedBeforeStartIsNamedAsGone) {
  for (const bool point_kept : {true, false}) {
    SCOPED_TRACE(point_kept ? "mount point left" : "mount point gone");
    Fixture f;
    const fs::path point = f.dir / "A001_EDGE4";
    test::ImageMount card(test::ImageMount::Kind::Fat32, point, "A001_EDGE4");
    KORVEL_REQUIRE_MOUNT(card);
    for (int i = 1; i <= 4; ++i) {
      test::touch(point, fmt::format("DCIM/100EOS5D/IMG_000{}.JPG", i), std::string(1000, 'a'));
    }
    f.settings.ingest.source_mode = settings::SourceMode::Disks;
    f.ui->set_source(Source{point, Volume{point, "A001_EDGE4", 1 << 20, 64 << 20, true}, {}});
    f.ui->set_dest(f.dir / "P");
    test::pump_until([&] { return f.w().photo_count() == 4; }, 30000);
    ASSERT_EQ(f.w().photo_count(), 4);

    // The window's own readings of the card may still hold it for a moment.
    int unmounted = -1;
    test::pump_until([&] {
      unmounted = ::umount2(point.c_str(), 0);
      return unmounted == 0 || errno != EBUSY;
    });
    ASSERT_EQ(unmounted, 0) << std::strerror(errno);
    if (!point_kept) fs::remove(point);
    f.ui->start();
    EXPECT_EQ(f.w().message().toStdString(),
              "A001_EDGE4 is no longer mounted: reconnect the card and press Start again");
    EXPECT_FALSE(f.w().busy());
    test::pump_until([] { return false; }, 300);
    EXPECT_TRUE(f.begun.empty());
    EXPECT_EQ(f.w().message().toStdString(),
              "A001_EDGE4 is no longer mounted: reconnect the card and press Start again");
    // The preview is not read again from what is left at the mount point: it never calls the
    // card empty.
    EXPECT_EQ(f.w().photo_count(), 4);
    EXPECT_NE(f.w().preview_note().toStdString(), "No photos, video or audio on this source.");

    f.ui->set_source(std::nullopt);
    EXPECT_EQ(f.w().message().toStdString(), "");
  }
}

TEST(IngestStart, TheRecentDestinationsKeepTheLastThirtyNewestFirst) {
  Fixture f;
  f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
  for (int i = 0; i < 31; ++i) {
    f.ui->set_dest(f.dir / fmt::format("P{}", i));
    f.ui->start();
    ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  }
  f.ui->set_dest(f.dir / "P30");
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  const auto& recents = f.settings.ingest.recent_dests;
  ASSERT_EQ(recents.size(), 30u);
  EXPECT_EQ(recents.front(), f.dir / "P30");
  EXPECT_EQ(recents.back(), f.dir / "P1");
}

}  // namespace

namespace {

// Two ingests of same-named cards to one account whose uploads end in one tick: both logs are
// written, each under its own name (the second of one second numbered, one of a tick that
// crossed a second under its own time), and queued under keys that follow the names.
TEST(IngestTrail, TwoLogsInOneTickAreBothKept) {
  Fixture f;
  auto uploader = cloud::upload::Uploader::start(std::nullopt, f.settings.cloud.accounts);
  f.ui->set_uploader(uploader);
  const fs::path media = test::touch(f.dir.path(), "A/DCIM/A001.MOV", "movie");
  for (uint64_t batch : {uploader.begin_batch(), uploader.begin_batch()}) {
    IngestRequest r;
    r.source_name = "A001";
    r.batch = batch;
    r.log_dir = f.dir / "config/logs";
    r.log_kind = 0;
    auto job =
        cloud::upload::Job::for_file("acc", media, fmt::format("day/{}.MOV", batch), std::nullopt);
    ASSERT_TRUE(job.has_value());
    job->batch = batch;
    ASSERT_TRUE(uploader.enqueue({*job}).has_value());
    f.ui->add_trail(r, "acc", {*job});
  }
  ASSERT_EQ(f.ui->pending_trails(), 2u);
  uploader.cancel_all();
  // A job a lane had already taken up is cancelling until its request ends: wait for that end,
  // as the trail does, before the tick.
  ASSERT_TRUE(wait_for([&] {
    return std::ranges::none_of(uploader.snapshot().jobs, &cloud::upload::JobView::cancelling);
  }));
  f.ui->trail_tick();
  EXPECT_EQ(f.ui->pending_trails(), 0u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(f.dir / "config/logs")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  // The names start with the time the log was written, to the second.
  const auto time_of = [](const std::string& n) { return n.substr(0, n.find(' ')); };
  if (time_of(names[0]) == time_of(names[1])) {
    EXPECT_TRUE(names[0].ends_with(" A001 to Studio (2).csv") ||
                names[1].ends_with(" A001 to Studio (2).csv"))
        << names[0] << " / " << names[1];
  } else {
    for (const auto& n : names) EXPECT_TRUE(n.ends_with(" A001 to Studio.csv")) << n;
  }
  std::set<std::string> queued_logs;
  for (const auto& j : uploader.snapshot().jobs) {
    if (fs::path(*j.path).extension() == ".csv") {
      queued_logs.insert(fs::path(*j.path).filename().string());
    }
  }
  EXPECT_EQ(queued_logs, (std::set<std::string>{names.begin(), names.end()}));
  uploader.shut_down();
}

// A log folder that can't be made (a file stands where a folder must be): the log is tried once,
// the trail is dropped once its uploads have ended, and no log is queued.
TEST(IngestTrail, ALogThatCannotBeWrittenIsTriedOnceAndTheTrailDropped) {
  Fixture f;
  auto uploader = cloud::upload::Uploader::start(std::nullopt, f.settings.cloud.accounts);
  f.ui->set_uploader(uploader);
  const fs::path media = test::touch(f.dir.path(), "A/DCIM/A001.MOV", "movie");
  const fs::path blocker = test::touch(f.dir.path(), "config/not-a-folder", "x");
  IngestRequest r;
  r.source_name = "A001";
  r.batch = uploader.begin_batch();
  r.log_dir = blocker / "logs";
  r.log_kind = 0;
  auto job = cloud::upload::Job::for_file("acc", media, "day/A001.MOV", std::nullopt);
  ASSERT_TRUE(job.has_value());
  job->batch = r.batch;
  ASSERT_TRUE(uploader.enqueue({*job}).has_value());
  f.ui->add_trail(r, "acc", {*job});
  uploader.cancel_all();
  // A job a lane had already taken up is cancelling until its request ends: wait for that end,
  // as the trail does, before the tick.
  ASSERT_TRUE(wait_for([&] {
    return std::ranges::none_of(uploader.snapshot().jobs, &cloud::upload::JobView::cancelling);
  }));
  f.ui->trail_tick();
  EXPECT_EQ(f.ui->pending_trails(), 0u);
  for (const auto& j : uploader.snapshot().jobs) EXPECT_NE(fs::path(*j.path).extension(), ".csv");
  uploader.shut_down();
}

// An upload queue without a worker: what is queued stays queued.
cloud::upload::Uploader idle_queue(std::vector<settings::CloudAccount> accounts) {
  cloud::upload::Options o;
  o.start_worker = false;
  return cloud::upload::Uploader::start_with(
      std::nullopt, std::move(accounts),
      [](const std::string&) -> Result<std::string> { return std::string(); }, o);
}

// A trail tick that finds the queue as the last tick left it reads nothing and writes nothing: a
// written log edited meanwhile stays as it is until the queue changes, and the next tick after a
// change writes it again with its files' ends.
TEST(IngestTrail, ATickWithNothingChangedDoesNothing) {
  Fixture f;
  auto uploader = idle_queue(f.settings.cloud.accounts);
  f.ui->set_uploader(uploader);
  const fs::path media = test::touch(f.dir.path(), "A/DCIM/A001.MOV", "movie");
  IngestRequest r;
  r.source_name = "A001";
  r.batch = uploader.begin_batch();
  r.log_dir = f.dir / "config/logs";
  r.log_kind = 0;
  auto job = cloud::upload::Job::for_file("acc", media, "day/A001.MOV", std::nullopt);
  ASSERT_TRUE(job.has_value());
  job->batch = r.batch;
  ASSERT_TRUE(uploader.enqueue({*job}).has_value());
  f.ui->add_trail(r, "acc", {*job});
  // The upload fails and stays queued: the log is written and the trail kept.
  uploader.set_accounts({});
  f.ui->trail_tick();
  f.ui->trail_tick();
  ASSERT_EQ(f.ui->pending_trails(), 1u);
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(f.dir / "config/logs")) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_TRUE(files::replace_atomically(logs[0], "edited"));

  f.ui->trail_tick();
  EXPECT_EQ(*files::read_all(logs[0]), "edited") << "nothing changed: nothing written";
  uploader.retry_failed();
  f.ui->trail_tick();
  EXPECT_NE(*files::read_all(logs[0]), "edited") << "the queue changed: the log written again";
  EXPECT_NE(files::read_all(logs[0])->find("failed"), std::string::npos);
}

// Once the last trail of a batch has ended, the batch's staging folder keeps only what a queued
// upload still reads; while a Try again of the batch prepares (and stages) anew it is left alone.
TEST(IngestTrail, TheLastTrailOfABatchPrunesItsStagingFolderUnlessItIsBeingPreparedAgain) {
  for (const bool retrying : {false, true}) {
    SCOPED_TRACE(retrying ? "a Try again prepares the batch" : "nothing prepares the batch");
    Fixture f;
    auto uploader = idle_queue(f.settings.cloud.accounts);
    f.ui->set_uploader(uploader);
    IngestRequest r;
    r.source = f.card();
    r.source_name = "A";
    r.dest_names = {"P"};
    r.settings.dest_primary = f.dir / "P";
    r.batch = uploader.begin_batch();
    const fs::path staging = f.dir / "config/cloud-staging" / fmt::format("{}", r.batch);
    const fs::path done = test::touch(staging, "day/A001.xmp");
    const fs::path queued = test::touch(staging, "day/A002.xmp");
    auto job = [&](const fs::path& p, const char* account) {
      auto j = cloud::upload::Job::for_file(account, p, p.filename().string(), std::nullopt);
      j->batch = r.batch;
      return *j;
    };
    // The account's upload of the first sidecar ended; another account's upload of the second
    // is still queued.
    ASSERT_TRUE(uploader.enqueue({job(done, "acc"), job(queued, "other")}).has_value());
    f.ui->add_trail(r, "acc", {job(done, "acc")});
    uploader.cancel_where([&](const cloud::upload::Job& j) { return j.account == "acc"; });
    bool reported = false;
    if (retrying) f.ui->retry(r, [&](const std::string&) { reported = true; });
    f.ui->trail_tick();
    EXPECT_EQ(f.ui->pending_trails(), 0u);
    EXPECT_EQ(fs::exists(done), retrying);
    EXPECT_TRUE(fs::exists(queued));
    if (retrying) {
      EXPECT_TRUE(wait_for([&] { return reported || !f.begun.empty(); }));
    }
  }
}

// Start takes the ingest's batch and drops the recorded results of batches at least four older
// that no queued upload belongs to any more.
TEST(IngestStart, OldBatchResultsAreDiscardedUnlessAJobOfTheirsIsStillQueued) {
  Fixture f;
  auto uploader = idle_queue(f.settings.cloud.accounts);
  f.ui->set_uploader(uploader);
  const fs::path file = test::touch(f.dir.path(), "clip.mov", "movie");
  std::vector<uint64_t> batches;
  for (int i = 0; i < 3; ++i) batches.push_back(uploader.begin_batch());
  for (uint64_t b : batches) {
    for (const char* key : {"a.mov", "b.mov"}) {
      auto j =
          cloud::upload::Job::for_file("acc", file, fmt::format("{}/{}", b, key), std::nullopt);
      j->batch = b;
      ASSERT_TRUE(uploader.enqueue({*j}).has_value());
    }
  }
  // Every batch has recorded (cancelled) uploads; the first still has one queued.
  uploader.cancel_where([&](const cloud::upload::Job& j) {
    return j.batch != batches[0] || j.key.ends_with("a.mov");
  });
  (void)uploader.begin_batch();
  (void)uploader.begin_batch();
  f.ui->set_source(Source{f.card(), std::nullopt, std::nullopt});
  f.ui->set_dest(f.dir / "P");
  f.ui->start();
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  ASSERT_EQ(f.begun.size(), 1u) << f.w().message().toStdString();
  // The ingest's batch is the first that is four after the second.
  EXPECT_EQ(f.begun[0].batch, batches[1] + 4);
  EXPECT_EQ(uploader.batch_results(batches[0]).size(), 1u);  // a job of it is still queued
  EXPECT_TRUE(uploader.batch_results(batches[1]).empty());
  EXPECT_EQ(uploader.batch_results(batches[2]).size(), 2u);  // not four batches old yet
}

}  // namespace

namespace {

TEST(IngestAfterTransfer, PrimaryCopiesAreQueuedWithTheirSidecarOnce) {
  Fixture f;
  f.settings.cloud.include_xmp = true;
  auto uploader = cloud::upload::Uploader::start(std::nullopt, f.settings.cloud.accounts);
  f.ui->set_uploader(uploader);
  const fs::path root = f.dir / "Primary";
  const fs::path copied = test::touch(root, "day/A001.JPG", "a");
  const fs::path there = test::touch(root, "day/A002.JPG", "b");
  const fs::path sidecar = test::touch(root, "day/A001.xmp", "<x/>");
  IngestRequest r;
  r.source_name = "A001";
  r.batch = uploader.begin_batch();
  r.plan.roots = {root, f.dir / "Backup"};
  r.clouds = {{"acc", "Studio", false, false}};
  IngestSummary s;
  auto record = [](fs::path target, fs::path side, FileResult::Kind kind, uint32_t dest) {
    FileRecord rec;
    rec.target = std::move(target);
    rec.sidecar = std::move(side);
    rec.result.kind = kind;
    rec.dest = dest;
    return rec;
  };
  s.files = {record(copied, sidecar, FileResult::Kind::Copied, 0),
             record(there, sidecar, FileResult::Kind::AlreadyThere, 0),
             record(root / "day/A003.JPG", {}, FileResult::Kind::Failed, 0),
             record(f.dir / "Backup/day/A001.JPG", {}, FileResult::Kind::Copied, 1)};
  f.ui->after_transfer(r, s);
  std::multiset<fs::path> queued;
  for (const auto& j : uploader.snapshot().jobs) queued.insert(*j.path);
  EXPECT_EQ(queued, (std::multiset<fs::path>{copied, there, sidecar}));
  EXPECT_EQ(f.ui->pending_trails(), 1u);
  uploader.shut_down();
}

}  // namespace
