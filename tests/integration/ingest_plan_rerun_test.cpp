// An ingest planned, carried out by the real copy engine onto two destinations with their hash
// lists, then planned and run again as the next incremental ingest of the same card: every file
// is found where the first ingest put it, and nothing is copied twice.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>

#include "engine/camera/scan.hpp"
#include "engine/ingest/plan/names.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "support/camera_fixture.hpp"
#include "support/flat_plan.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kT = 1715940000;

// Every file below the destination roots except the paper trail, by path, with its bytes.
std::map<fs::path, std::string> media_on(const std::vector<fs::path>& roots) {
  std::map<fs::path, std::string> out;
  for (const fs::path& root : roots) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
      if (it->is_directory() && it->path().filename() == "ascmhl") {
        it.disable_recursion_pending();
      } else if (it->is_regular_file()) {
        out[it->path()] = test::read_file(it->path());
      }
    }
  }
  return out;
}

IngestSummary go(const Plan& p, const fs::path& card) {
  RunOptions options;
  options.source = card;
  options.source_name = "A001";
  options.dest_names = {"Shuttle", "Raid"};
  options.verification = settings::Verification::SourceAndDestination;
  options.log = settings::LogFormat::AscMhl;
  std::atomic<bool> cancel{false};
  return run::run(p, options, std::nullopt, nullptr, cancel, [](IngestEvent) {});
}

}  // namespace

TEST(PlanRerun, ASecondIncrementalIngestCopiesNothing) {
  test::TempDir tmp;
  const fs::path card = tmp / "A001";
  // Equal names from two camera folders, and names that differ only in case in one folder (for
  // kept and for renamed names); every file of one size and time, so only contents differ.
  const char* const layout[] = {"sub1/dup.MP4",  "sub2/dup.MP4",   "CLIP/Case.MP4",
                                "CLIP/case.MP4", "PICS/IMG_1.JPG", "PICS/img_1.JPG",
                                "sub3/dup.MP4"};
  std::set<std::string> contents;
  for (const char* rel : layout) {
    const std::string bytes = fmt::format("{:<16}", rel);
    const fs::path p = tmp.write(fmt::format("A001/{}", rel), bytes);
    timespec ts[2] = {{kT, 0}, {kT, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    contents.insert(bytes);
  }
  auto files = test::scan_all(card);
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(files->size(), std::size(layout));

  plan::IngestOptions options = test::flat_plan_options(tmp / "Shuttle", tmp / "Raid");
  fs::create_directories(options.primary);
  fs::create_directories(*options.backup);
  auto& photo = options.templates.of(MediaType::Photo);
  photo.rename = true;
  photo.name = "IMG_{counter}";
  photo.counter = 1;
  photo.counter_digits = 4;

  auto first = plan::plan(*files, {}, options);
  ASSERT_TRUE(first) << first.error().text();
  // No two copies on one destination share a name ignoring case, so a destination that ignores
  // case holds them all.
  for (const auto* list : {&first->primary, &first->backup}) {
    std::set<std::string> names;
    for (const PlannedCopy& c : *list) {
      EXPECT_TRUE(names.insert(plan::fold_case(c.target.filename().string())).second) << c.target;
    }
  }
  IngestSummary s = go(*first, card);
  for (const DestSummary& d : s.dests) {
    EXPECT_EQ(d.copied, std::size(layout));
    EXPECT_TRUE(d.failed.empty());
  }
  const auto after_first = media_on(first->roots);
  ASSERT_EQ(after_first.size(), 2 * std::size(layout));
  std::multiset<std::string> landed;
  for (const auto& [path, bytes] : after_first) landed.insert(bytes);
  for (const std::string& bytes : contents) EXPECT_EQ(landed.count(bytes), 2u) << bytes;

  // The same card again: everything is there, under the names the first ingest gave.
  auto second = plan::plan(*files, {}, options);
  ASSERT_TRUE(second) << second.error().text();
  for (size_t i = 0; i < files->size(); ++i) {
    for (size_t d = 0; d < 2; ++d) {
      EXPECT_TRUE(second->copy(d, i).already_there) << second->copy(d, i).target;
      EXPECT_EQ(second->copy(d, i).target, first->copy(d, i).target);
    }
  }
  EXPECT_EQ(second->primary_bytes + second->backup_bytes, 0u);
  EXPECT_TRUE(second->counters.empty());
  s = go(*second, card);
  for (const DestSummary& d : s.dests) {
    EXPECT_EQ(d.copied, 0u);
    EXPECT_EQ(d.already_there, std::size(layout));
  }
  EXPECT_EQ(media_on(first->roots), after_first);
}
