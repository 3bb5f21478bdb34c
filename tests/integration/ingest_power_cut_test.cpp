// Power cuts under a running ingest, on a disk that keeps only what was flushed
// (support/power_cut_fs.hpp): a card of small files (copied in batches) and two of more than 4 MiB
// (streamed), to two destinations on that disk, in Transfer and in SourceAndDestination mode. The
// power is cut right after the N-th flush the ingest makes, for many N (random steps from a fixed
// seed), and the disk comes back with what was durable. Then every final name holds exactly its
// source's bytes and time, every copy the run reported is there whole, and the next incremental
// ingest copies what is missing and leaves no .part.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "support/clip_card.hpp"
#include "support/flat_plan.hpp"
#include "support/power_cut_fs.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

// 12 clips: small ones of assorted sizes, an empty one and two of more than 4 MiB between them.
struct Card : test::ClipCard {
  explicit Card(uint32_t seed)
      : ClipCard(seed, 12, [](size_t i, std::mt19937& rng) {
          size_t size = std::uniform_int_distribution<size_t>(1, 48 << 10)(rng);
          if (i == 6) size = 0;
          if (i == 4 || i == 9) size = (4 << 20) + 100 * i;
          return size;
        }) {}

  // The incremental plan onto `disk`: the clips into a folder named after the card, which the
  // ingest makes.
  Plan plan(const fs::path& disk) const {
    plan::IngestOptions options = test::flat_plan_options(disk / "Shuttle", disk / "Raid");
    options.source = "A001";
    for (MediaType t : {MediaType::Photo, MediaType::Video, MediaType::Audio}) {
      options.templates.of(t).into_folder = true;
      options.templates.of(t).folder = "{source}";
    }
    auto p = plan::plan(files, {}, options);
    EXPECT_TRUE(p) << p.error().text();
    return p ? *p : Plan{};
  }
};

struct Ran {
  IngestSummary summary;
  std::vector<event::FileDone> done;
};

Ran ingest(const Card& c, const Plan& plan, settings::Verification mode) {
  run::Options extra;
  extra.batch.files = 3;  // several batches, each with its own flushes and renames
  extra.batch.age = std::chrono::hours(1);
  Ran out;
  std::atomic<bool> cancel{false};
  out.summary = run::run(
      plan, c.options(mode), std::nullopt, nullptr, cancel,
      [&](IngestEvent e) {
        if (auto* d = std::get_if<event::FileDone>(&e)) out.done.push_back(*d);
      },
      extra);
  return out;
}

void cut_again_and_again_then_complete(settings::Verification mode, uint32_t seed) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Card c(seed);
  ASSERT_EQ(c.files.size(), c.bytes.size());
  auto fresh_disk = [&] {
    disk.format();
    fs::create_directories(disk.path() / "Shuttle");
    fs::create_directories(disk.path() / "Raid");
    disk.sync();
  };

  // How many flushes a whole ingest makes, to spread the cuts over.
  fresh_disk();
  const Ran whole = ingest(c, c.plan(disk.path()), mode);
  ASSERT_EQ(whole.summary.dests[0].copied + whole.summary.dests[1].copied, 2 * c.bytes.size());
  const uint64_t flushes = disk.flushes();
  ASSERT_GT(flushes, 2 * c.bytes.size());

  std::mt19937 rng(seed);
  for (uint64_t n = 1; n <= flushes; n += std::uniform_int_distribution<uint64_t>(1, 5)(rng)) {
    fresh_disk();
    const Plan plan = c.plan(disk.path());
    disk.cut_after_flush(n);
    const Ran cut = ingest(c, plan, mode);
    const std::string status = disk.status();
    SCOPED_TRACE(
        fmt::format("seed {}, power cut after flush {} of {} ({})", seed, n, flushes, status));
    disk.reset();

    // What the disk kept: whole copies only, and every copy the run reported among them.
    const auto kept = c.check_final_names(plan);
    for (const event::FileDone& done : cut.done) {
      for (size_t d = 0; d < 2; ++d) {
        if (done.outcomes[d].kind != Outcome::Kind::Copied) continue;
        const PlannedCopy& copy = plan.copy(d, done.index);
        EXPECT_TRUE(kept[d].contains(copy.target.filename().string()))
            << "reported copied but lost at the power cut: " << copy.target;
      }
    }

    // The next incremental ingest finds the whole copies and copies the rest.
    const Plan next = c.plan(disk.path());
    size_t there = 0;
    for (size_t i = 0; i < next.primary.size(); ++i) {
      for (size_t d = 0; d < 2; ++d) {
        const PlannedCopy& copy = next.copy(d, i);
        EXPECT_EQ(copy.already_there, kept[d].contains(copy.target.filename().string()))
            << copy.target;
        there += copy.already_there ? 1 : 0;
      }
    }
    const Ran again = ingest(c, next, mode);
    EXPECT_EQ(again.summary.dests[0].copied + again.summary.dests[1].copied + there,
              2 * c.bytes.size());
    for (const DestSummary& d : again.summary.dests) EXPECT_TRUE(d.failed.empty());
    const auto after = c.check_final_names(next);
    for (size_t d = 0; d < 2; ++d) {
      EXPECT_EQ(after[d].size(), c.bytes.size());
      for (const auto& entry : fs::recursive_directory_iterator(next.roots[d])) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
      }
    }
    if (::testing::Test::HasFailure()) break;  // one cut's account is enough to read
  }
}

}  // namespace

TEST(IngestPowerCut, TransferCutAfterManyFlushesKeepsWholeCopiesAndTheNextIngestCompletes) {
  cut_again_and_again_then_complete(settings::Verification::Transfer, 53);
}

TEST(IngestPowerCut, SourceAndDestinationCutAfterManyFlushesKeepsWholeCopiesAndTheNextCompletes) {
  cut_again_and_again_then_complete(settings::Verification::SourceAndDestination, 71);
}
