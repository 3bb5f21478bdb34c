#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "engine/project/jobs.hpp"
#include "engine/util/log.hpp"
#include "support/log_capture.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::project {
namespace {

using test::LogCapture;
using test::TempDir;
using namespace std::chrono_literals;

TEST(ProjectListing, KeepsMediaCompanionsAndSidecars) {
  TempDir dir;
  dir.write("DSC01.ARW", "12345");
  dir.write("C0001.MP4", "");
  dir.write("C0001M01.XML", "xml");
  dir.write("dsc01.XMP", "x");
  dir.write(".DS_Store", "x");
  dir.write(".hidden.MOV", "x");
  dir.write("NOTES.XML", "x");
  dir.write("readme.txt", "x");
  dir.write("sub/IN.JPG", "x");
  fs::create_directory(dir / "folder.MOV");
  fs::create_symlink(dir / "DSC01.ARW", dir / "link.ARW");
  auto l = list_folder(dir.path());
  ASSERT_TRUE(l) << l.error().text();
  std::map<std::string, uint64_t> files;
  for (const auto& f : l->files) files[f.path.filename().string()] = f.size;
  const std::map<std::string, uint64_t> want = {
      {"C0001.MP4", 0}, {"C0001M01.XML", 3}, {"DSC01.ARW", 5}};
  EXPECT_EQ(files, want);
  ASSERT_EQ(l->sidecars.size(), 1u);
  EXPECT_EQ(l->sidecars[0], dir / "dsc01.XMP");

  TempDir empty;
  auto e = list_folder(empty.path());
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->files.empty());
  EXPECT_FALSE(list_folder(dir / "missing"));
}

// A file removed after the folder was read (as when a card is being emptied while it is opened)
// costs only that file; the folder's other files still make up the tab.
TEST(ProjectListing, AnEntryGoneBeforeItsStatusIsSkipped) {
  TempDir dir;
  dir.write("A001.JPG", "aa");
  dir.write("A002.JPG", "bbb");
  dir.write("A002.XMP", "x");
  auto entries = read_entries(dir.path());
  ASSERT_TRUE(entries) << entries.error().text();
  fs::remove(dir / "A002.JPG");
  LogCapture log;
  const auto kept = keep_entries(*entries);
  ASSERT_TRUE(kept) << kept.error().text();
  ASSERT_EQ(kept->files.size(), 1u);
  EXPECT_EQ(kept->files[0].path, dir / "A001.JPG");
  EXPECT_EQ(kept->files[0].size, 2u);
  EXPECT_EQ(kept->sidecars.size(), 1u);
  EXPECT_NE(log.text().find("skipped A002.JPG while listing " + dir.path().string()),
            std::string::npos)
      << log.text();

  // The whole scan goes on the same way: the remaining file becomes a bundle.
  fs::remove(dir / "A002.XMP");
  metadata::ExifToolSlot slot;
  slot.mark_failed();
  auto scan = scan_folder(dir.path(), slot, nullptr);
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_EQ(scan->size(), 1u);
}

// A folder that cannot be opened or read fails the listing (a removed folder, a file where the
// folder was); the error is the system's.
TEST(ProjectListing, AFolderThatCannotBeOpenedFails) {
  TempDir dir;
  dir.write("plain", "not a folder");
  for (const fs::path& p : {dir / "missing", dir / "plain", dir / "plain" / "below"}) {
    auto l = list_folder(p);
    ASSERT_FALSE(l) << p;
    EXPECT_FALSE(l.error().text().empty());
  }
  metadata::ExifToolSlot slot;
  slot.mark_failed();
  auto scan = scan_folder(dir / "plain", slot, nullptr);
  ASSERT_FALSE(scan);
  EXPECT_NE(scan.error().find("Not a directory"), std::string::npos) << scan.error();
}

TEST(ProjectScan, WithoutExifTool) {
  TempDir dir;
  dir.write("GX010123.MP4", "a");
  dir.write("GX020123.MP4", "bb");
  dir.write("gx010123.xmp", "");
  metadata::ExifToolSlot slot;
  LogCapture logs;
  auto r = scan_folder(dir.path(), slot, nullptr, WaitOptions{100ms, 10ms});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].size, 3u);
  EXPECT_EQ((*r)[0].xmp, dir / "gx010123.xmp");
  EXPECT_EQ((*r)[0].rating, 0);
  EXPECT_FALSE((*r)[0].captured);
  EXPECT_NE(logs.text().find("exiftool not ready; loading without metadata"), std::string::npos);

  auto missing = scan_folder(dir / "gone", slot, nullptr, WaitOptions{0ms, 10ms});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos)
      << missing.error();
}

TEST(ProjectScan, FailedExifToolIsNotWaitedFor) {
  // The starter marks the slot failed when no candidate runs.
  metadata::ExifToolSlot slot;
  std::string banner;
  metadata::StartConfig cfg;
  cfg.candidates = {{"/nonexistent/exiftool-for-test", {}}};
  metadata::start_exiftool(
      slot, [&](std::string t) { banner = std::move(t); }, cfg);
  ASSERT_FALSE(banner.empty());
  EXPECT_TRUE(slot.failed());
  EXPECT_FALSE(slot.set(nullptr));

  TempDir dir;
  dir.write("A.JPG", "x");
  LogCapture logs;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = scan_folder(dir.path(), slot, nullptr, WaitOptions{60s, 10ms});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 1u);
  // It did not sit out the wait: no warning, and far less than the limit went by.
  EXPECT_EQ(logs.text().find("exiftool not ready"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

// The program ending stops the wait for an ExifTool that is still starting: the scan ends at once
// with "stopped", without the warning of a wait sat out. The folder was listed before the wait
// and its listing handed over (a folder that cannot be listed hands nothing over).
TEST(ProjectScan, AStopEndsTheWaitForExifTool) {
  metadata::ExifToolSlot slot;  // never filled
  TempDir dir;
  dir.write("A.JPG", "x");
  std::atomic<int> asked{0};
  std::vector<std::string> listed;
  auto keep = [&](const std::vector<Bundle>& l) {
    EXPECT_EQ(asked.load(), 0) << "listed before the wait";
    for (const auto& b : l) listed.push_back(b.primary_name());
  };
  LogCapture logs;
  auto r = scan_folder(
      dir.path(), slot, nullptr, WaitOptions{60s, 10ms}, [&] { return ++asked >= 3; }, keep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "stopped");
  EXPECT_EQ(asked.load(), 4);  // three polls, then the check after the wait
  EXPECT_EQ(logs.text().find("exiftool not ready"), std::string::npos);
  EXPECT_EQ(listed, std::vector<std::string>{"A.JPG"});

  listed.clear();
  ASSERT_FALSE(scan_folder(dir / "gone", slot, nullptr, WaitOptions{0ms, 10ms}, {}, keep));
  EXPECT_TRUE(listed.empty());
}

// The program ending stops the metadata read in flight as well: the scan ends with "stopped"
// instead of waiting for ExifTool's answer.
TEST(ProjectScan, AStopEndsTheMetadataReadInFlight) {
  TempDir dir;
  dir.write("Tab/A.JPG", "x");
  fs::create_directories(dir / "held");
  auto pool = metadata::ExifTool::start(
      metadata::ExifCmd{test::fake_exiftool(), {"--hold-reads=" + (dir / "held").string()}},
      metadata::ExifTool::Options{60s});
  ASSERT_TRUE(pool) << pool.error().text();
  metadata::ExifToolSlot slot;
  ASSERT_TRUE(slot.set(*pool));
  auto cache = std::make_shared<media::SortCache>(dir / "sort-cache", 86400);
  auto in_flight = [&] { return !fs::is_empty(dir / "held"); };
  auto r = scan_folder(dir / "Tab", slot, cache, WaitOptions{60s, 10ms}, in_flight);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "stopped");
}

TEST(ProjectFolderKeywords, BelongToOneTab) {
  FolderKeywords fk;
  EXPECT_FALSE(fk.belongs_to(1));
  fk.start(1);
  EXPECT_TRUE(fk.merge(1, {"a", "b"}));
  EXPECT_TRUE(fk.merge(1, {"b", "c"}));
  EXPECT_EQ(fk.keywords, (std::vector<std::string>{"a", "b", "c"}));
  fk.start(2);  // the loupe moved to another tab: a late result of tab 1 is dropped
  EXPECT_FALSE(fk.merge(1, {"x"}));
  EXPECT_TRUE(fk.keywords.empty());

  LogCapture logs;
  fk.finish(2, std::unexpected(metadata::ExifError::exited()));
  EXPECT_TRUE(fk.belongs_to(2));
  EXPECT_TRUE(fk.keywords.empty());
  EXPECT_NE(logs.text().find("cannot read the folder's keywords: exiftool exited unexpectedly"),
            std::string::npos);
  fk.finish(2, std::vector<std::string>{"k"});
  EXPECT_EQ(fk.keywords, (std::vector<std::string>{"k"}));
}

}  // namespace
}  // namespace korvel::project
