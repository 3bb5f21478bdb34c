// Staging the XMP sidecars of uploads straight from the source, and pruning the staging folder,
// on real folders: what is staged and written by the real ExifTool, names and links that try to
// lead out of the staging folder, and a prune that keeps what a queued upload reads and never
// follows a link.
#include "engine/ingest/handover/staging.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/camera_fixture.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::ui {
namespace {

namespace fs = std::filesystem;
using cloud::upload::Job;
using cloud::upload::Uploader;

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// An upload queue without a worker, so that its jobs stay queued.
Uploader queue() {
  cloud::upload::Options o;
  o.start_worker = false;
  return Uploader::start_with(
      std::nullopt, {}, [](const std::string&) -> Result<std::string> { return std::string(); }, o);
}

void queue_file(Uploader& up, const fs::path& path, const std::string& key) {
  auto job = Job::for_file("acc", path, key, std::nullopt);
  ASSERT_TRUE(job.has_value()) << job.error().text();
  ASSERT_TRUE(up.enqueue({*job}).has_value());
}

PlannedCopy copy_of(const fs::path& source, const fs::path& target, const fs::path& sidecar) {
  camera::SourceFile f;
  f.path = source;
  PlannedCopy c;
  c.file = std::move(f);
  c.target = target;
  c.sidecar = sidecar;
  return c;
}

LocalDateTime at(int h, int m) {
  using namespace std::chrono;
  return local_days{2024y / 5 / 17} + hours(h) + minutes(m);
}

class Staging : public test::RealExifToolTest {
 protected:
  fs::path root = dir / "Primary";
  fs::path staging = dir / "config/cloud-staging/7";

  std::string tag(const fs::path& file, const std::string& name) {
    const auto j = direct(file, {"-XMP:all"});
    if (!j.contains(name)) return {};
    const auto& v = j[name].is_array() ? j[name].at(0) : j[name];
    return v.get<std::string>();
  }
};

TEST_F(Staging, EachSidecarWithSomethingToCarryOnceBelowTheBatchFolder) {
  Plan plan;
  plan.roots = {root};
  plan.primary = {
      copy_of(dir / "card/A001.JPG", root / "day1/A001.JPG", root / "day1/A001.xmp"),
      // Another file planned onto the same sidecar: staged once.
      copy_of(dir / "card/A001.CR3", root / "day1/A001.CR3", root / "day1/A001.xmp"),
      // Neither a template nor a shifted date: nothing to stage.
      copy_of(dir / "card/A002.JPG", root / "day1/A002.JPG", root / "day1/A002.xmp"),
  };
  plan.shifted = {{dir / "card/A001.JPG", at(10, 30)}, {dir / "card/A001.CR3", at(11, 0)}};

  const auto staged = stage_sidecars(plan, staging, std::nullopt, pool);
  ASSERT_EQ(staged.size(), 1u);
  const fs::path file = staging / "day1/A001.xmp";
  EXPECT_EQ(staged.at(root / "day1/A001.xmp"), file);
  EXPECT_EQ(tag(file, "DateTimeOriginal"), "2024:05:17 10:30:00");
  EXPECT_FALSE(exists_here(staging / "day1/A002.xmp"));

  // With the template every planned sidecar carries it.
  settings::MetadataTemplate tpl;
  tpl.fields["creator"] = "Ada Lovelace";
  const auto with_template = stage_sidecars(plan, staging, tpl, pool);
  ASSERT_EQ(with_template.size(), 2u);
  EXPECT_EQ(tag(staging / "day1/A002.xmp", "Creator"), "Ada Lovelace");
  EXPECT_EQ(tag(file, "Creator"), "Ada Lovelace");
}

TEST_F(Staging, WithoutExifToolNothingIsStagedAndNoFolderMade) {
  Plan plan;
  plan.roots = {root};
  plan.primary = {copy_of(dir / "card/A001.JPG", root / "A001.JPG", root / "A001.xmp")};
  settings::MetadataTemplate tpl;
  tpl.fields["creator"] = "Ada";
  EXPECT_TRUE(stage_sidecars(plan, staging, tpl, nullptr).empty());
  EXPECT_FALSE(exists_here(staging));
}

TEST_F(Staging, NamesAndLinksThatLeadOutOfTheStagingFolderAreNotStaged) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(staging);
  // A folder of the staged tree that is a link out, and a staged name that is a link to a file
  // outside.
  fs::create_directory_symlink(outside, staging / "linked");
  const fs::path victim = test::touch(outside, "victim.xmp", "keep me");
  fs::create_symlink(victim, staging / "taken.xmp");
  // A file where a folder of the tree is needed.
  test::touch(staging, "blocked", "x");

  struct Case {
    const char* name;
    fs::path sidecar;
  };
  const Case cases[] = {
      {"climbs out with ..", root / "day1/../../../outside/up.xmp"},
      {"not below the Primary root", dir / "elsewhere/A001.xmp"},
      {"the root itself", root},
      {"through a folder that is a link", root / "linked/A001.xmp"},
      {"onto a name that is a link", root / "taken.xmp"},
      {"through a file", root / "blocked/A001.xmp"},
  };
  settings::MetadataTemplate tpl;
  tpl.fields["creator"] = "Ada";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Plan plan;
    plan.roots = {root};
    plan.primary = {copy_of(dir / "card/A001.JPG", root / "A001.JPG", k.sidecar)};
    EXPECT_TRUE(stage_sidecars(plan, staging, tpl, pool).empty());
  }
  size_t outside_files = 0;
  for (const auto& e : fs::recursive_directory_iterator(outside))
    outside_files += e.is_regular_file();
  EXPECT_EQ(outside_files, 1u);
  EXPECT_EQ(test::read_file(victim), "keep me");
  EXPECT_FALSE(exists_here(dir / "up.xmp"));
  EXPECT_FALSE(exists_here(dir / "outside/up.xmp"));

  // A staging folder that is itself a link stages nothing into what it points to.
  const fs::path linked_batch = dir / "config/cloud-staging/8";
  fs::create_directory_symlink(outside, linked_batch);
  Plan plan;
  plan.roots = {root};
  plan.primary = {copy_of(dir / "card/A001.JPG", root / "A001.JPG", root / "A001.xmp")};
  EXPECT_TRUE(stage_sidecars(plan, linked_batch, tpl, pool).empty());
  EXPECT_FALSE(exists_here(outside / "A001.xmp"));
}

struct Tree {
  test::TempDir dir;
  fs::path root = dir / "cloud-staging";
  fs::path batch = root / "7";
  fs::path outside = dir / "outside";
  fs::path kept = test::touch(batch, "day1/A001.xmp");
  fs::path stray = test::touch(batch, "day1/A002.xmp");
  fs::path old = test::touch(root, "3/day0/Z001.xmp");
  fs::path outside_file = test::touch(outside, "precious.xmp", "precious");

  Tree() {
    // Links inside the staging tree, to a folder and to a file outside it.
    fs::create_directory_symlink(outside, batch / "to-folder");
    fs::create_symlink(outside_file, batch / "day1/to-file.xmp");
  }
};

TEST(PruneStaging, KeepsWhatTheQueueReadsAndDeletesTheRestWithoutFollowingLinks) {
  Tree t;
  Uploader up = queue();
  queue_file(up, t.kept, "day1/A001.xmp");
  prune_staging(t.root, up);

  EXPECT_TRUE(exists_here(t.kept));
  EXPECT_FALSE(exists_here(t.stray));
  EXPECT_FALSE(exists_here(t.root / "3"));  // left by an earlier run: gone with its folders
  EXPECT_FALSE(exists_here(t.batch / "to-folder"));
  EXPECT_FALSE(exists_here(t.batch / "day1/to-file.xmp"));
  // What the links pointed to is untouched.
  EXPECT_EQ(test::read_file(t.outside_file), "precious");

  // Once the job has left the queue, the next prune empties the batch and removes its folders.
  up.cancel_all();
  prune_staging(t.batch, up);
  EXPECT_FALSE(exists_here(t.batch));
  EXPECT_TRUE(exists_here(t.root));
  prune_staging(t.root, up);
  EXPECT_FALSE(exists_here(t.root));
  EXPECT_EQ(test::read_file(t.outside_file), "precious");
}

TEST(PruneStaging, AQueuedPathKeepsItsFileHoweverItIsSpelledAndTheLinkItIsReadThrough) {
  Tree t;
  Uploader up = queue();
  // The same file named with a doubled separator and a "." component; a file outside read
  // through the link inside the tree.
  queue_file(up, fs::path(t.batch.native() + "//day1/./A001.xmp"), "a");
  queue_file(up, t.batch / "to-folder/precious.xmp", "b");
  prune_staging(t.batch, up);
  EXPECT_TRUE(exists_here(t.kept));
  EXPECT_TRUE(exists_here(t.batch / "to-folder"));
  EXPECT_FALSE(exists_here(t.stray));
  EXPECT_EQ(test::read_file(t.outside_file), "precious");
}

TEST(PruneStaging, AMissingFolderOrALinkToOneIsLeftAlone) {
  Tree t;
  Uploader up = queue();
  prune_staging(t.dir / "nowhere", up);
  EXPECT_FALSE(exists_here(t.dir / "nowhere"));
  // A staging folder that is a link: neither the link nor anything it points to is touched.
  const fs::path link = t.dir / "linked-staging";
  fs::create_directory_symlink(t.batch, link);
  prune_staging(link, up);
  EXPECT_TRUE(exists_here(link));
  EXPECT_TRUE(exists_here(t.stray));
  EXPECT_TRUE(exists_here(t.kept));
}

}  // namespace
}  // namespace korvel::ingest::ui
