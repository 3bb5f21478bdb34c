// Ingests killed with SIGKILL at random moments, again and again, then completed by the next
// incremental ingest: a card of small files (copied in batches) and a few large ones (streamed), to
// two destinations on the machine's disk, in Transfer and in SourceAndDestination mode. After
// every kill each file under its final name on either destination equals its source (only .part
// files may be unfinished); the last ingest copies exactly what was missing, leaves no .part, and
// the hash lists pass the reference check.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/camera/scan.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "support/asc_mhl.hpp"
#include "support/camera_fixture.hpp"
#include "support/clip_card.hpp"
#include "support/flat_plan.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

// Where the ingest is killed: by the test after it started the `n`-th file to copy (and a random
// pause), or by itself right before its `n`-th rename or `n`-th read-back.
enum class KillAt { AfterStarted, BeforeRename, BeforeReadBack };

// 160 clips: mostly small files of assorted sizes, two empty ones, and three of more than 4 MiB.
struct Card : test::ClipCard {
  explicit Card(uint32_t seed)
      : ClipCard(seed, 160, [](size_t i, std::mt19937& rng) {
          size_t size = std::uniform_int_distribution<size_t>(1, 160 << 10)(rng);
          if (i == 7 || i == 90) size = 0;
          if (i == 40 || i == 100 || i == 150) size = (5 << 20) + i;
          return size;
        }) {}

  Plan plan() const {
    const plan::IngestOptions options = test::flat_plan_options(tmp / "Shuttle", tmp / "Raid");
    fs::create_directories(options.primary);
    fs::create_directories(*options.backup);
    auto p = plan::plan(files, {}, options);
    EXPECT_TRUE(p) << p.error().text();
    return p ? *p : Plan{};
  }
};

// Runs the ingest of `plan` in a child process killed at the given moment; returns once it is gone.
void run_killed(const Card& c, const Plan& plan, settings::Verification mode, KillAt at, size_t n,
                std::chrono::microseconds pause) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipefd[0]);
    run::Options extra;
    extra.batch.files = 24;  // many batch boundaries
    std::atomic<size_t> renames{0}, read_backs{0};
    if (at == KillAt::BeforeRename) {
      extra.hooks.before_rename = [&](const fs::path&) {
        if (++renames == n) ::kill(::getpid(), SIGKILL);
      };
    }
    if (at == KillAt::BeforeReadBack) {
      extra.hooks.before_read_back = [&](const fs::path&) {
        if (++read_backs == n) ::kill(::getpid(), SIGKILL);
      };
    }
    std::atomic<bool> cancel{false};
    run::run(
        plan, c.options(mode), std::nullopt, nullptr, cancel,
        [&](IngestEvent e) {
          if (std::holds_alternative<event::FileStarted>(e)) (void)!::write(pipefd[1], "s", 1);
        },
        extra);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  char b;
  size_t started = 0;
  while (::read(pipefd[0], &b, 1) == 1) {
    if (at == KillAt::AfterStarted && ++started == n) {
      std::this_thread::sleep_for(pause);
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void kill_again_and_again_then_complete(settings::Verification mode, uint32_t seed) {
  Card c(seed);
  ASSERT_EQ(c.files.size(), c.bytes.size());
  std::mt19937 rng(seed);
  const KillAt ways[] = {KillAt::AfterStarted,   KillAt::BeforeRename, KillAt::AfterStarted,
                         KillAt::BeforeReadBack, KillAt::AfterStarted, KillAt::BeforeRename};
  for (size_t round = 0; round < std::size(ways); ++round) {
    KillAt at = ways[round];
    if (at == KillAt::BeforeReadBack && mode != settings::Verification::SourceAndDestination) {
      at = KillAt::BeforeRename;
    }
    const Plan plan = c.plan();
    size_t missing = 0;
    for (size_t i = 0; i < plan.primary.size(); ++i) missing += plan.copied_anywhere(i) ? 1 : 0;
    if (missing < 4) break;
    // Somewhere in the first three quarters of what is left, so the kill lands while copying.
    const size_t n = std::uniform_int_distribution<size_t>(1, missing * 3 / 4)(rng);
    const auto pause = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng));
    SCOPED_TRACE(fmt::format("round {}, kill {} at {} after {} us", round, static_cast<int>(at), n,
                             pause.count()));
    run_killed(c, plan, mode, at, n, pause);
    c.check_final_names(plan);
  }

  // The next incremental ingest finds the whole copies and copies the rest, and only the rest.
  const Plan plan = c.plan();
  const auto before = c.check_final_names(plan);
  size_t there = 0;
  for (size_t i = 0; i < plan.primary.size(); ++i) {
    for (size_t d = 0; d < 2; ++d) {
      const PlannedCopy& copy = plan.copy(d, i);
      EXPECT_EQ(copy.already_there, before[d].contains(copy.target.filename().string()))
          << copy.target;
      there += copy.already_there ? 1 : 0;
    }
  }
  std::atomic<bool> cancel{false};
  IngestSummary s =
      run::run(plan, c.options(mode), std::nullopt, nullptr, cancel, [](IngestEvent) {});
  EXPECT_EQ(s.dests[0].copied + s.dests[1].copied + there, 2 * c.bytes.size());
  for (const DestSummary& d : s.dests) EXPECT_TRUE(d.failed.empty());
  const auto after = c.check_final_names(plan);
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(after[d].size(), c.bytes.size());
    for (const auto& entry : fs::recursive_directory_iterator(plan.roots[d])) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
    }
  }
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(plan.roots[0]) +
                              test::trail_errors(plan.roots[1]));
}

}  // namespace

TEST(IngestKill, TransferKilledAgainAndAgainThenCompleted) {
  kill_again_and_again_then_complete(settings::Verification::Transfer, 11);
}

TEST(IngestKill, SourceAndDestinationKilledAgainAndAgainThenCompleted) {
  kill_again_and_again_then_complete(settings::Verification::SourceAndDestination, 29);
}

namespace {

// A move ingest of `card` into the folder `m` (its root) on the same volume, in this process or in
// a child killed right before its `kill_at`-th link (0: never).
IngestSummary move_into(const fs::path& card, const fs::path& m, size_t kill_at) {
  auto files = test::scan_all(card);
  EXPECT_TRUE(files) << files.error().text();
  plan::IngestOptions po = test::flat_plan_options(m, m);
  po.backup.reset();
  auto plan = plan::plan(files ? *files : std::vector<camera::SourceFile>{}, {}, po);
  EXPECT_TRUE(plan) << plan.error().text();
  RunOptions options;
  options.source = card;
  options.source_name = card.filename().string();
  options.dest_names = {"M"};
  options.move_files = true;
  options.log = settings::LogFormat::AscMhl;
  options.verification = settings::Verification::Transfer;
  std::atomic<bool> cancel{false};
  if (kill_at == 0) {
    return run::run(*plan, options, std::nullopt, nullptr, cancel, [](IngestEvent) {});
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    run::Options extra;
    size_t links = 0;
    extra.hooks.before_rename = [&](const fs::path&) {
      if (++links == kill_at) ::kill(::getpid(), SIGKILL);
    };
    run::run(
        *plan, options, std::nullopt, nullptr, cancel, [](IngestEvent) {}, extra);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  return {};
}

}  // namespace

// A card moved into M, M's copy of IMG_0001.JPG culled, then a second card whose IMG_0001.JPG holds
// other bytes moved into M and killed right after that file was linked; the next move completes it.
// The new file never takes the name M's hash list records for the culled one: the verifier finds
// every path holding what it was first recorded as, every file of M in a list, and the card empty.
TEST(IngestKill, AMoveKilledAfterALinkNeverGivesARecordedNameOtherContent) {
  test::TempDir tmp;
  const fs::path m = tmp / "M";
  fs::create_directories(m);
  tmp.write("CARD1/DCIM/IMG_0001.JPG", std::string(20000, 'a'));
  tmp.write("CARD1/DCIM/IMG_0002.JPG", std::string(100, 'c'));
  move_into(tmp / "CARD1", m, 0);
  ASSERT_TRUE(fs::exists(m / "IMG_0001.JPG"));
  fs::remove(m / "IMG_0001.JPG");

  tmp.write("CARD2/DCIM/IMG_0001.JPG", std::string(30001, 'b'));
  tmp.write("CARD2/DCIM/IMG_0003.JPG", std::string(200, 'd'));
  move_into(tmp / "CARD2", m, 2);
  ASSERT_TRUE(fs::exists(tmp / "CARD2/DCIM/IMG_0001.JPG"));
  const IngestSummary s = move_into(tmp / "CARD2", m, 0);
  ASSERT_EQ(s.files.size(), 2u);
  for (const FileRecord& r : s.files) {
    EXPECT_EQ(r.result.kind, FileResult::Kind::Moved) << r.target;
    EXPECT_FALSE(fs::exists(r.source)) << r.source;
  }
  EXPECT_EQ(s.files[0].target.filename(), "IMG_0001_1.JPG");
  EXPECT_EQ(s.files[0].xxh64, copy::xxh64(std::string(30001, 'b').data(), 30001));
  EXPECT_FALSE(fs::exists(m / "IMG_0001.JPG"));
  EXPECT_EQ(fs::file_size(m / "IMG_0001_1.JPG"), 30001u);
  // The one thing said: the file linked before the kill, in no list, is listed now.
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_TRUE(s.log[0].message.starts_with(
      "1 file that no hash list recorded was found here, hashed in place and listed in "))
      << s.log[0].message;
  EXPECT_EQ(test::mhl_mismatches(m, {"."}), "");
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(m));
}
