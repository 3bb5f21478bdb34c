// Cards whose entries fail when they are examined, on a real FUSE file system that lists an entry
// but fails every status read of it (support/power_cut_fs.hpp): with EIO, as a failing card does,
// the scan fails with the system's error and an ingest of the card is refused, so that no file is
// left behind uncopied while the card is reported done; with ENOENT, as for a file deleted since
// its folder was listed, the file is left out with a warning and the rest is scanned. Opening such
// a folder as a contact sheet follows the same rule.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/camera/rode.hpp"
#include "engine/camera/scan.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/project/jobs.hpp"
#include "support/camera_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/power_cut_fs.hpp"
#include "support/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The paths of the records below `root`, in scan order.
std::vector<std::string> rels(const fs::path& root, const std::vector<camera::SourceFile>& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.path.lexically_relative(root).generic_string());
  return out;
}

std::string skipped_line(const fs::path& path) {
  return fmt::format("skipping {}: {}", path.string(), Error::system_text(ENOENT));
}

struct Case {
  const char* name;
  std::vector<const char*> card;  // files, below the card's root
  const char* failing;            // the entry whose status reads fail
  bool typed = true;              // whether listings give the entries' types
  std::vector<std::string> left;  // what a scan finds when the entry has vanished
};

// Every place a scan examines an entry: a clip's status below the top of a card, a companion's,
// an entry whose type takes a status read (in a folder scanned alone, and a folder of a walked
// tree), and a Sony clip's XML.
TEST(CameraEntryFaults, AnEntryThatCannotBeReadFailsTheScanOneThatVanishedIsLeftOut) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Case cases[] = {
      {"a clip in a sub-folder of loose media",
       {"A.MOV", "day1/B.MOV"},
       "day1/B.MOV",
       true,
       {"A.MOV"}},
      {"a clip's companion", {"A.MOV", "A.amf"}, "A.amf", true, {"A.MOV"}},
      {"an untyped chapter in a GoPro folder",
       {"DCIM/100GOPRO/GX010001.MP4", "DCIM/100GOPRO/GX020001.MP4"},
       "DCIM/100GOPRO/GX020001.MP4",
       false,
       {"DCIM/100GOPRO/GX010001.MP4"}},
      {"an untyped sub-folder of loose media", {"A.MOV", "day1/B.MOV"}, "day1", false, {"A.MOV"}},
      {"a Sony clip's XML",
       {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "PRIVATE/M4ROOT/CLIP/C0001M01.XML"},
       "PRIVATE/M4ROOT/CLIP/C0001M01.XML",
       true,
       {"PRIVATE/M4ROOT/CLIP/C0001.MP4"}},
  };
  const fs::path card = disk.path();
  for (const Case& c : cases) {
    for (const int error : {EIO, ENOENT}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, error == EIO ? "EIO" : "ENOENT"));
      disk.format();
      for (const char* f : c.card) test::touch(card, f);
      if (!c.typed) disk.list_without_types();
      disk.fail_status(c.failing, error);
      test::LogCapture logs;
      const auto scanned = test::scan_all(card);
      if (error == EIO) {
        ASSERT_FALSE(scanned) << testing::PrintToString(rels(card, *scanned));
        EXPECT_EQ(scanned.error().code, EIO);
        EXPECT_EQ(scanned.error().text(), Error::system_text(EIO));
      } else {
        ASSERT_TRUE(scanned) << scanned.error().text();
        EXPECT_EQ(rels(card, *scanned), c.left);
        EXPECT_NE(logs.text().find(skipped_line(card / c.failing)), std::string::npos)
            << logs.text();
      }
    }
  }
}

// A sub-folder whose type read fails once and then reads again (a card that fails now and then)
// fails the scan: the folder's files are never left out because the second read found a folder.
TEST(CameraEntryFaults, ASubFolderWhoseTypeFailsOnceFailsTheScan) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const fs::path card = disk.path();
  disk.format();
  test::touch(card, "A.MOV");
  test::touch(card, "day1/sub/C.MOV");
  disk.list_without_types();
  disk.fail_status("day1/sub", EIO, 1);
  const auto scanned = test::scan_all(card);
  ASSERT_FALSE(scanned) << testing::PrintToString(rels(card, *scanned));
  EXPECT_EQ(scanned.error().code, EIO);
  // Once the fault has passed, the whole card is found.
  const auto again = test::scan_all(card);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(rels(card, *again), (std::vector<std::string>{"A.MOV", "day1/sub/C.MOV"}));
}

// The RØDE grouping reads every file's status again: a failing file fails it, a vanished one is
// dropped from the list.
TEST(CameraEntryFaults, RodeRecordingsOfAFileThatCannotBeRead) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const fs::path card = disk.path();
  for (const int error : {EIO, ENOENT}) {
    SCOPED_TRACE(error == EIO ? "EIO" : "ENOENT");
    disk.format();
    for (const char* f : {"REC00001.WAV", "REC00002.WAV", "REC.egg"}) test::touch(card, f);
    auto scanned = test::scan_all(card);
    ASSERT_TRUE(scanned) << scanned.error().text();
    ASSERT_EQ(rels(card, *scanned), (std::vector<std::string>{"REC00001.WAV", "REC00002.WAV"}));
    disk.fail_status("REC00002.WAV", error);
    test::LogCapture logs;
    const auto grouped = camera::rode::recordings(*scanned);
    if (error == EIO) {
      ASSERT_FALSE(grouped);
      EXPECT_EQ(grouped.error().code, EIO);
      EXPECT_EQ(grouped.error().text(), Error::system_text(EIO));
    } else {
      ASSERT_TRUE(grouped) << grouped.error().text();
      EXPECT_EQ(rels(card, *scanned), (std::vector<std::string>{"REC00001.WAV"}));
      EXPECT_NE(logs.text().find(skipped_line(card / "REC00002.WAV")), std::string::npos)
          << logs.text();
    }
  }
}

// What the user sees: the Ingest window's survey and the preparation of an ingest both say the
// card can't be read, and nothing is planned or copied.
TEST(CameraEntryFaults, TheSurveyAndTheIngestOfAFailingCardSayItCannotBeRead) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  disk.format();
  const fs::path card = disk.path() / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(2000, 'a'));
  test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(3000, 'b'));
  test::TempDir dest;
  ingest::ui::PrepareInput in;
  in.source = card;
  in.source_token = "CARD";
  in.primary = dest / "Primary";
  fs::create_directories(in.primary);
  in.volume_roots = std::vector<fs::path>{};
  const auto sound = ingest::ui::prepare(in);
  ASSERT_TRUE(sound) << sound.error().text;
  EXPECT_EQ(sound->files.size(), 2u);

  disk.fail_status("CARD/DCIM/100CANON/IMG_0002.JPG", EIO);
  const std::string said = fmt::format("Can't read {}: {}", card.string(), Error::system_text(EIO));
  const camera::SurveyResult survey = camera::survey(7, card);
  EXPECT_EQ(survey.error, said);
  EXPECT_TRUE(survey.files.empty());
  const auto refused = ingest::ui::prepare(in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, said);
  EXPECT_TRUE(fs::is_empty(in.primary)) << "the refused preparation wrote nothing";
}

// Opening a folder as a contact sheet: an entry whose type or status cannot be read fails the
// listing with the system's error (the tab stays empty and the error is logged); one that vanished
// is skipped with a warning and the other files make up the tab.
TEST(CameraEntryFaults, OpeningAFolderWithAnEntryThatCannotBeRead) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const fs::path folder = disk.path();
  metadata::ExifToolSlot slot;
  slot.mark_failed();
  for (const bool typed : {true, false}) {
    for (const int error : {EIO, ENOENT}) {
      SCOPED_TRACE(
          fmt::format("{}, {}", typed ? "typed" : "untyped", error == EIO ? "EIO" : "ENOENT"));
      disk.format();
      test::touch(folder, "A001.JPG", "aa");
      test::touch(folder, "A002.JPG", "bbb");
      if (!typed) disk.list_without_types();
      disk.fail_status("A002.JPG", error);
      test::LogCapture logs;
      const auto opened = project::scan_folder(folder, slot, nullptr);
      if (error == EIO) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), Error::system_text(EIO));
      } else {
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_EQ(opened->size(), 1u);
        EXPECT_EQ((*opened)[0].primary_name(), "A001.JPG");
        EXPECT_NE(logs.text().find(fmt::format("skipped A002.JPG while listing {}: {}",
                                               folder.string(), Error::system_text(ENOENT))),
                  std::string::npos)
            << logs.text();
      }
    }
  }
}

}  // namespace
}  // namespace korvel
