// A card whose files do not read as the sizes it gave when scanned (a card file system that reads
// short, on the FUSE power-cut disk; a file that grew since): the card's fault, reported once on
// the source (as unreadable, or as changed), never as a failure of the destinations, with no
// copy or partial file left on them; the other files are copied.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/camera/scan.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "support/camera_fixture.hpp"
#include "support/flat_plan.hpp"
#include "support/power_cut_fs.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

TEST(ShortRead, AFileThatReadsShortOrGrowsIsTheCardsFaultOnly) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  test::TempDir tmp;
  const fs::path card = disk.path();
  // Small files go through the batch, large ones (over 4 MiB) through the streamed copy.
  const std::map<std::string, uint64_t> sizes = {
      {"A.MOV", 3'000'000}, {"B.MOV", 6'000'000}, {"C.MOV", 1000},
      {"D.MOV", 2000},      {"E.MOV", 5'000'000},
  };
  for (const auto& [name, size] : sizes) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + name[0]);
    test::touch(card, "CLIPS/" + name, bytes);
  }
  auto files = test::scan_all(card);
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(files->size(), sizes.size());
  fs::create_directories(tmp / "P1");
  fs::create_directories(tmp / "B1");
  auto plan = plan::plan(*files, {}, test::flat_plan_options(tmp / "P1", tmp / "B1"));
  ASSERT_TRUE(plan) << plan.error().text();

  for (const auto& [name, at] : {std::pair{"A.MOV", 1'500'000}, std::pair{"B.MOV", 5'000'000}}) {
    disk.end_reads(fs::path("CLIPS") / name, at);
  }
  // D and E grow after the scan, as a file still being written.
  for (const char* grown : {"D.MOV", "E.MOV"}) {
    std::ofstream(card / "CLIPS" / grown, std::ios::app) << std::string(100, 'x');
  }

  RunOptions options;
  options.source = card;
  options.source_name = "CARD";
  options.dest_names = {"P1", "B1"};
  options.verification = settings::Verification::SourceAndDestination;
  std::atomic<bool> cancel{false};
  const IngestSummary s =
      run::run(*plan, options, std::nullopt, nullptr, cancel, [](IngestEvent) {});

  const std::map<std::string, std::string> unreadable = {
      {"A.MOV", "the card's file ends after 1,500,000 of its 3,000,000 bytes"},
      {"B.MOV", "the card's file ends after 5,000,000 of its 6,000,000 bytes"},
  };
  std::map<std::string, std::string> got;
  for (const auto& [path, why] : s.unreadable) got[path.filename().string()] = why;
  EXPECT_EQ(got, unreadable);
  // A file that grew is another version of itself: said as changed, not as unreadable.
  std::vector<std::string> changed;
  for (const fs::path& path : s.changed) changed.push_back(path.filename().string());
  EXPECT_EQ(changed, (std::vector<std::string>{"D.MOV", "E.MOV"}));
  for (const DestSummary& d : s.dests) {
    EXPECT_EQ(d.copied, 1u);
    EXPECT_TRUE(d.failed.empty()) << d.failed.front().second;
  }
  // Said once, on the source.
  for (const LogEntry& e : s.log) {
    EXPECT_EQ(e.place, Place::source()) << e.path << ": " << e.message;
  }
  EXPECT_EQ(s.log.size(), unreadable.size() + changed.size());
  // Where the card stopped giving bytes, as far as it was read: never rounded up.
  const std::map<std::string, std::string> at = {{"A.MOV", "Unreadable at 1.5 MB ("},
                                                 {"B.MOV", "Unreadable at 5 MB ("}};
  for (const LogEntry& e : s.log) {
    if (auto it = at.find(e.path); it != at.end()) {
      EXPECT_TRUE(e.message.starts_with(it->second)) << e.message;
    }
  }
  for (const fs::path& root : plan->roots) {
    std::vector<std::string> there;
    for (const auto& e : fs::directory_iterator(root)) {
      if (e.is_regular_file()) there.push_back(e.path().filename().string());
    }
    EXPECT_EQ(there, std::vector<std::string>{"C.MOV"}) << root;
  }
}
