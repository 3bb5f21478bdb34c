#include "engine/ingest/progress_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/util/display_text.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::progress {
namespace {

namespace fs = std::filesystem;

// A position read is given as far as it went, never rounded up to bytes that were not read.
TEST(ProgressText, ReadPositionsAreNeverRoundedUp) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1'000, "1 KB"},
      {1'500, "1.5 KB"},
      {1'500'000, "1.5 MB"},
      {1'599'999, "1.5 MB"},
      {1'999'999, "1.9 MB"},
      {2'000'000, "2 MB"},
      {999'999, "999.9 KB"},
      {4'250'000'000, "4.2 GB"},
      {3'000'000'000'000, "3 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(read_position(bytes), text) << bytes;
}

TEST(FreeSpace, TheMarginOnARealSmallFileSystemBothWays) {
  test::ScratchMount mount("tmpfs", "size=80m");
  KORVEL_REQUIRE_MOUNT(mount);
  const auto free = free_space(mount.path() / "not" / "yet", {});
  ASSERT_TRUE(free.has_value());
  ASSERT_GT(*free, kFreeMargin);
  const uint64_t fits = *free - kFreeMargin;
  EXPECT_EQ(check_free_space(mount.path() / "Day 1", fits, kFreeMargin, {}), std::nullopt);
  const auto refused = check_free_space(mount.path() / "Day 1", fits + 1, kFreeMargin, {});
  ASSERT_TRUE(refused.has_value());
  // The sentence says what it keeps free, so that its figures agree with one another.
  EXPECT_EQ(*refused,
            fmt::format("Not enough space on the destination: {} needed and 67 MB kept "
                        "free; {} free.",
                        display_text::human_bytes(fits + 1), display_text::human_bytes(*free)));
  // Without a margin the whole free space may be taken.
  EXPECT_EQ(check_free_space(mount.path(), *free, 0, {}), std::nullopt);
}

// The figures of a refusal with and without a margin, and its edges: nothing needed is never
// refused (not even out of reach), exactly the need plus the margin passes, and a need near the
// top saturates.
TEST(FreeSpace, RefusalsSayWhatTheyKeepFree) {
  struct Case {
    uint64_t needed, margin;
    std::optional<uint64_t> free;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {1'000'000, kFreeMargin, 63'000'000,
       "Not enough space on the destination: 1 MB needed and 67 MB kept free; 63 MB free."},
      {1'000'000, kFreeMargin, 1'000'000 + kFreeMargin, std::nullopt},
      {1'000'000, kFreeMargin, 1'000'000 + kFreeMargin - 1,
       "Not enough space on the destination: 1 MB needed and 67 MB kept free; 68 MB free."},
      {2'000'000, 0, 1'500'000, "Not enough space on the destination: 2 MB needed, 2 MB free."},
      {2'000'000, 0, 2'000'000, std::nullopt},
      {UINT64_MAX, kFreeMargin, UINT64_MAX - 1,
       "Not enough space on the destination: 18446744.1 TB needed and 67 MB kept free; "
       "18446744.1 TB free."},
      {0, kFreeMargin, std::nullopt, std::nullopt},
      {1, 0, std::nullopt, "Can't reach the destination /Volumes/X."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needed);
    EXPECT_EQ(space_refusal("/Volumes/X", c.needed, c.margin, c.free), c.text);
  }
  EXPECT_EQ(check_free_space("/nowhere/at/all", 0, kFreeMargin, {}), std::nullopt);
  test::TempDir dir;
  EXPECT_TRUE(check_free_space(dir.path(), UINT64_MAX, kFreeMargin, {}).has_value());
}

// One estimate for the preview and Start: a copy asks for each file rounded up to the allocation
// unit, the paper trail of every planned file and the margin; a move for the trail of the files it
// moves alone; nothing planned asks for nothing, and absurd sizes saturate.
TEST(FreeSpace, WhatAnIngestAsksOfADestination) {
  const uint64_t unit = 4096;
  const std::vector<uint64_t> tiny = {2'000, 2'000, 5'000};
  const uint64_t trail3 = trail_bytes(3, unit, false);
  EXPECT_EQ(dest_need(tiny, 3, unit, false, false),
            (Need{4096 + 4096 + 8192 + trail3, kFreeMargin}))
      << "each file takes whole units";
  EXPECT_EQ(dest_need(tiny, 3, 0, false, false),
            (Need{9'000 + trail_bytes(3, 0, false), kFreeMargin}));
  // Files already there write nothing, but their list entries are still written.
  EXPECT_EQ(dest_need({2'000}, 3, unit, false, false), (Need{4096 + trail3, kFreeMargin}));
  EXPECT_GT(dest_need(tiny, 3, unit, true, false).bytes,
            dest_need(tiny, 3, unit, false, false).bytes + 3 * 16 * 1024 - 1)
      << "a sidecar per file";
  EXPECT_EQ(dest_need(tiny, 3, unit, false, true), (Need{trail3, 0})) << "a move writes no data";
  EXPECT_LT(dest_need(tiny, 3, unit, false, true).bytes, 2'000'000u);
  EXPECT_EQ(dest_need({}, 0, unit, false, true), Need{});
  EXPECT_EQ(dest_need({UINT64_MAX, 1}, 2, unit, false, false).bytes, UINT64_MAX);
}

TEST(FreeSpace, AVolumeFolderWithNothingMountedIsUnreachable) {
  // An unplugged drive's mount point often stays behind as an empty folder on the system disk.
  test::TempDir root;
  fs::create_directories(root.path() / "SHUTTLE" / "Jobs");
  EXPECT_EQ(free_space(root.path() / "SHUTTLE" / "Jobs", {root.path()}), std::nullopt);
  EXPECT_EQ(free_space(root.path() / "GONE", {root.path()}), std::nullopt);
  EXPECT_EQ(check_free_space(root.path() / "SHUTTLE", 10, 0, {root.path()}),
            fmt::format("Can't reach the destination {}.", (root.path() / "SHUTTLE").string()));
  // The root itself is no volume's folder.
  EXPECT_TRUE(free_space(root.path(), {root.path()}).has_value());
}

TEST(FreeSpace, AMountedVolumeFolderIsAsked) {
  test::ScratchMount mount("tmpfs", "size=80m");
  KORVEL_REQUIRE_MOUNT(mount);
  const fs::path root = mount.path().parent_path();
  EXPECT_TRUE(free_space(mount.path() / "Day 1", {root}).has_value());
  EXPECT_EQ(check_free_space(mount.path() / "Day 1", 1, kFreeMargin, {root}), std::nullopt);
}

TEST(ProgressText, Durations) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0 s"},          {59, "59 s"},
                                                    {60, "1 min 0 s"},   {3599, "59 min 59 s"},
                                                    {3600, "1 h 0 min"}, {3661, "1 h 1 min"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration(seconds), text) << seconds;
}

TEST(ProgressText, CountsAndLists) {
  EXPECT_EQ(plural(1, "problem"), "1 problem");
  EXPECT_EQ(plural(0, "problem"), "0 problems");
  EXPECT_EQ(plural(1204, "problem"), "1,204 problems");
  EXPECT_EQ(and_list({}), "");
  EXPECT_EQ(and_list({"A"}), "A");
  EXPECT_EQ(and_list({"A", "B"}), "A and B");
  EXPECT_EQ(and_list({"Primary", "Backup", "Shuttle"}), "Primary, Backup and Shuttle");
  EXPECT_EQ(files_could(1), "One file could");
  EXPECT_EQ(files_could(2500), "2,500 files could");
  EXPECT_EQ(preparing("CARD", 4000, 10000), "Preparing CARD\u2026 4,000 of 10,000 files read");
  EXPECT_EQ(preparing("", 0, 40000), "Preparing\u2026 0 of 40,000 files read");
  EXPECT_EQ(preparing("CARD", 12, 10), "Preparing CARD\u2026 10 of 10 files read");
  EXPECT_EQ(preparing("CARD", 0, 0), "Preparing CARD\u2026");
}

// A file over 4 GB refused by a FAT destination is said as FAT's limit; any other refusal, a
// smaller file or another file system keeps the system's words.
TEST(ProgressText, AFileFatCannotHoldIsSaidAsItsLimit) {
  constexpr uint64_t k4GB = 1ull << 32;
  const Error eperm = Error::from_errno(EPERM);
  struct Case {
    uint64_t size;
    std::optional<std::string> fs;
    std::string said;
  } cases[] = {
      {4'500'000'000, "FAT32", "FAT32 can't store files over 4 GB; this one is 4.5 GB"},
      {k4GB, "msdos", "msdos can't store files over 4 GB; this one is 4.3 GB"},
      {k4GB - 1, "FAT32", eperm.text()},
      {4'500'000'000, "exFAT", eperm.text()},
      {4'500'000'000, std::nullopt, eperm.text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes on {}", c.size, c.fs.value_or("an unknown file system")));
    const Error said = size_limit(eperm, c.size, c.fs);
    EXPECT_EQ(said.text(), c.said);
    EXPECT_EQ(said.code, EPERM);
  }
}

TEST(ProgressText, LiveTextsOfARunningTransfer) {
  // No speed in the first half second; afterwards the bytes read over the seconds elapsed, in
  // whole bytes per second.
  const struct {
    double progress;
    uint64_t read;
    double elapsed;
    const char* text;
  } percents[] = {{0.0, 0, 0.0, "0%"},
                  {0.63, 1'000'000, 0.5, "63%"},
                  {0.63, 824'000'000, 2.0, "63% \u00b7 412 MB/s"},
                  {0.999, 1001, 2.0, "99% \u00b7 500 B/s"},
                  {1.0, 0, 1.0, "100% \u00b7 0 B/s"}};
  for (const auto& c : percents) {
    EXPECT_EQ(file_percent(c.progress, c.read, c.elapsed), c.text) << c.text;
  }

  const struct {
    uint64_t total, read;
    double elapsed;
    const char* text;
  } left[] = {{3100, 100, 0.5, ""},
              {3100, 0, 5.0, ""},
              {3100, 100, 2.0, "about 1 min 0 s left"},
              {1000, 300, 1.0, "about 2 s left"},
              {1000, 999, 2.0, "about 1 s left"},
              {100, 100, 2.0, ""},
              {100, 150, 2.0, ""},
              {UINT64_MAX, 1, 1000.0, ""}};
  for (const auto& c : left) {
    EXPECT_EQ(time_left(c.total, c.read, c.elapsed), c.text) << c.total << " " << c.read;
  }
  // Once everything is read, what is still done is said instead of a time.
  EXPECT_EQ(finishing(false, settings::LogFormat::AscMhl), "Finishing the copies\u2026");
  EXPECT_EQ(finishing(true, settings::LogFormat::AscMhl), "Writing the hash lists\u2026");
  EXPECT_EQ(finishing(true, settings::LogFormat::Csv), "Writing the transfer logs\u2026");
  EXPECT_EQ(finishing(true, std::nullopt), "Writing the transfer log\u2026");
  // A quit during the transfer waits for the file being copied, then for the same paper trail.
  EXPECT_EQ(quit_wait(false, settings::LogFormat::AscMhl),
            "Quitting once the file being copied is finished\u2026");
  EXPECT_EQ(quit_wait(true, settings::LogFormat::AscMhl),
            "Quitting once the hash lists are written\u2026");
  EXPECT_EQ(quit_wait(true, settings::LogFormat::Csv),
            "Quitting once the transfer logs are written\u2026");
  EXPECT_EQ(quit_wait(true, std::nullopt), "Quitting once the transfer log is written\u2026");

  using Names = std::vector<std::string>;
  const struct {
    Names live, lost;
    const char* text;
  } notes[] = {
      {{"RAID"}, {}, "Written to RAID."},
      {{"Primary", "Backup"}, {}, "Read once, written to Primary and Backup at the same time."},
      {{"Backup"}, {"Primary"}, "Primary is offline. Writing to Backup only."},
      {{"B", "C"}, {"A"}, "A is offline. Writing to B, C only."},
      {{"A", "B", "C"}, {}, ""},
      {{}, {"Primary", "Backup"}, ""},
      {{}, {}, ""}};
  for (const auto& c : notes) EXPECT_EQ(route_note(c.live, c.lost), c.text) << c.text;
}

}  // namespace
}  // namespace korvel::ingest::progress
