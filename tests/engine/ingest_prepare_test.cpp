// Preparing an ingest on real folders: the scan, the lock filter, the plan, the free-space
// refusals of both destinations (an unplugged volume's folder included), the `{source}` token and
// the uploads built straight from the source.
#include "engine/ingest/handover/prepare.hpp"

#include "engine/util/display_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/camera_fixture.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::ui {
namespace {

namespace fs = std::filesystem;

struct Card {
  test::TempDir dir;
  fs::path card = dir.path() / "CARD";
  fs::path primary = dir.path() / "Primary";
  fs::path backup = dir.path() / "Backup";

  Card() {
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
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->files.size(), 3u);
  EXPECT_EQ(prepared->plan.primary.size(), 3u);
  EXPECT_EQ(prepared->plan.backup.size(), 3u);
  EXPECT_EQ(prepared->plan.primary_bytes, 10000u);
  for (const auto& copy : prepared->plan.primary) {
    EXPECT_TRUE(display_text::rel_key(c.primary, copy.target).has_value()) << copy.target;
  }
  EXPECT_FALSE(fs::exists(c.primary)) << "planning writes nothing";
}

TEST(Prepare, TheLockFilterDropsOnlyPhotos) {
  Card c;
  auto in = c.input();
  in.settings.locked = settings::LockFilter::Locked;  // nothing on the card is locked
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  ASSERT_EQ(prepared->files.size(), 1u);
  EXPECT_EQ(prepared->files[0].ext, "MP4");
}

TEST(Prepare, RefusalsNameTheDestinationOrTheBackup) {
  Card c;
  test::TempDir volumes;
  fs::create_directories(volumes.path() / "SHUTTLE");  // its drive is unplugged
  const fs::path gone = volumes.path() / "SHUTTLE" / "Jobs";
  struct Case {
    std::optional<fs::path> primary, backup;
    std::string text;
  };
  const Case cases[] = {
      {gone, std::nullopt, fmt::format("Can't reach the destination {}.", gone.string())},
      {std::nullopt, gone, fmt::format("Can't reach the backup {}.", gone.string())},
  };
  for (const auto& k : cases) {
    auto in = c.input();
    in.volume_roots = std::vector<fs::path>{volumes.path()};
    if (k.primary) in.primary = *k.primary;
    in.settings.dest_backup = k.backup;
    const auto prepared = prepare(in);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error(), k.text);
  }
}

TEST(Prepare, AnUnreadableSourceAndABadTemplateAreSentences) {
  Card c;
  auto in = c.input();
  in.source = c.dir.path() / "missing";
  auto prepared = prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_TRUE(prepared.error().starts_with("Can't read ")) << prepared.error();

  in = c.input();
  in.settings.templates.photos.rename = true;
  in.settings.templates.photos.name = "{nonsense}";
  prepared = prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_TRUE(prepared.error().starts_with("Template: ")) << prepared.error();
}

TEST(Prepare, ACloudPrimaryIsPlannedWithoutTouchingItsPlaceholder) {
  Card c;
  auto in = c.input();
  in.primary = cloud_plan_root();
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_FALSE(fs::exists(cloud_plan_root()));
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
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  const Plan& plan = prepared->plan;
  settings::CloudAccount account;
  account.id = "acc";
  account.path = "/shots/";
  const fs::path staged = test::touch(c.dir.path(), "staged/one.xmp");
  StagedSidecars sidecars{{plan.primary[0].sidecar, staged}};
  const auto jobs = source_jobs(account, plan, sidecars, 7);
  ASSERT_EQ(jobs.size(), plan.primary.size() + 1);
  EXPECT_EQ(jobs[0].key, "shots/" + *display_text::rel_key(c.primary, plan.primary[0].target));
  EXPECT_EQ(jobs[0].path, plan.primary[0].file.path);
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

}  // namespace
}  // namespace korvel::ingest::ui
