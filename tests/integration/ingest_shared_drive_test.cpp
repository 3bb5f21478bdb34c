// Two stations ingesting into one destination folder at once: round after round, two cards are
// copied by two runs started together, whose paper trails are written together, into a folder on a
// share that does not honour locks (the power-cut disk made to grant every flock and lock nothing)
// and into a plain local folder, whose locks work. After every round the chain records each
// generation of the folder once, every hash list holds one run's own copies only (listed as its
// transfer, never as files found in place), no run logs anything, and at the end the schemas and
// the reference reading of the lists pass.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/ingest/mhl.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "support/asc_mhl.hpp"
#include "support/camera_fixture.hpp"
#include "support/flat_plan.hpp"
#include "support/power_cut_fs.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 30;
constexpr size_t kClips = 4;

std::string read_text(const fs::path& p) {
  auto bytes = files::read_all(p);
  EXPECT_TRUE(bytes) << p;
  return bytes ? *bytes : std::string();
}

// One station's ingest of its card into `root`: the clips "{source}_0.MP4"… into the folder "Day"
// that both stations' cards go to, read back with checksums, with ASC MHL hash lists.
struct Station {
  Station(uint32_t seed, const std::string& source, const fs::path& root) : name(source) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < kClips; ++i) {
      std::string bytes(std::uniform_int_distribution<size_t>(1, 24 << 10)(rng), '\0');
      for (auto& c : bytes) c = static_cast<char>(rng());
      test::touch(card.path(), fmt::format("CLIPS/{}_{}.MP4", source, i), bytes);
    }
    auto files = test::scan_all(card.path());
    EXPECT_TRUE(files) << files.error().text();
    plan::IngestOptions o = test::flat_plan_options(root, root);
    o.backup.reset();
    for (MediaType t : {MediaType::Photo, MediaType::Video, MediaType::Audio}) {
      o.templates.of(t).into_folder = true;
      o.templates.of(t).folder = "Day";
    }
    auto p = plan::plan(files ? *files : std::vector<camera::SourceFile>{}, {}, o);
    EXPECT_TRUE(p) << p.error().text();
    if (p) plan = *p;
    options.source = card.path();
    options.source_name = source;
    options.dest_names = {"Shared"};
    options.verification = settings::Verification::SourceAndDestination;
    options.log = settings::LogFormat::AscMhl;
  }

  // The run, with `sink` told every event.
  void go(const run::Sink& sink, run::Options extra = {}) {
    std::atomic<bool> cancel{false};
    summary = run::run(plan, options, std::nullopt, nullptr, cancel, sink, extra);
  }

  test::TempDir card;
  std::string name;
  Plan plan;
  RunOptions options;
  IngestSummary summary;
};

// The sequence numbers the chain records, in its order.
std::vector<int> chain_numbers(const std::string& chain) {
  std::vector<int> out;
  static const std::regex number("sequencenr=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(chain.begin(), chain.end(), number);
       it != std::sregex_iterator(); ++it) {
    out.push_back(std::stoi((*it)[1]));
  }
  return out;
}

// Rounds of two stations at once into `root`: both runs start together (each waits for the
// other's Started), then write their paper trails together.
void two_stations_round_after_round(const fs::path& root) {
  fs::create_directories(root);
  std::set<int> generations;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    std::vector<std::unique_ptr<Station>> stations;
    stations.push_back(std::make_unique<Station>(2 * round + 1, fmt::format("A{}", round), root));
    stations.push_back(std::make_unique<Station>(2 * round + 2, fmt::format("B{}", round), root));
    std::barrier started(2), trail(2);
    {
      std::vector<std::jthread> threads;
      for (auto& s : stations) {
        threads.emplace_back([&started, &trail, st = s.get()] {
          run::Options extra;
          extra.before_trail = [&] { trail.arrive_and_wait(); };
          st->go(
              [&](const IngestEvent& e) {
                if (std::holds_alternative<event::Started>(e)) started.arrive_and_wait();
              },
              extra);
        });
      }
    }
    for (const auto& s : stations) {
      ASSERT_EQ(s->summary.dests.size(), 1u);
      EXPECT_EQ(s->summary.dests[0].copied, kClips) << s->name;
      for (const LogEntry& e : s->summary.log) ADD_FAILURE() << s->name << " said: " << e.message;
    }
    // Every new list is one station's transfer of its own card.
    const fs::path folder = root / "ascmhl";
    std::set<int> lists;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".mhl")) continue;
      const int n = std::stoi(name.substr(0, name.find('_')));
      lists.insert(n);
      if (generations.contains(n)) continue;
      const std::string text = read_text(e.path());
      EXPECT_NE(text.find("<process>transfer</process>"), std::string::npos)
          << name << " is not a transfer list";
      std::vector<std::string> cards;
      for (const auto& s : stations) {
        if (text.find(">Day/" + s->name + "_") != std::string::npos) cards.push_back(s->name);
      }
      EXPECT_EQ(cards.size(), 1u) << name << " lists the files of " << fmt::format("{}", cards);
    }
    EXPECT_EQ(lists.size(), generations.size() + 2);
    generations = lists;
    // The chain records every generation, each once.
    const std::vector<int> chained = chain_numbers(read_text(folder / "ascmhl_chain.xml"));
    const std::multiset<int> counted(chained.begin(), chained.end());
    for (int n : lists) {
      EXPECT_EQ(counted.count(n), 1u)
          << "generation " << n << " in the chain " << fmt::format("{}", chained);
    }
    EXPECT_EQ(chained.size(), lists.size()) << fmt::format("{}", chained);
    if (testing::Test::HasFailure()) return;
  }
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
  EXPECT_EQ(test::mhl_mismatches(root, {root / "Day"}), "");
}

// The share grants every lock to everyone, and the same disk without the option locks as a local
// one does: the equipment the tests below stand on.
TEST(SharedDrive, TheShareThatIgnoresLocksGrantsOneLockTwice) {
  test::PowerCutDisk share({.ignore_locks = true});
  KORVEL_REQUIRE_MOUNT(share);
  const fs::path lock = share.path() / ".lock";
  Fd first(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  Fd second(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(first.get(), 0);
  ASSERT_GE(second.get(), 0);
  EXPECT_EQ(::flock(first.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(::flock(second.get(), LOCK_EX | LOCK_NB), 0);

  test::PowerCutDisk local;
  KORVEL_REQUIRE_MOUNT(local);
  const fs::path other = local.path() / ".lock";
  Fd held(::open(other.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  Fd refused(::open(other.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(::flock(refused.get(), LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
}

// The file change time of `p` (the instant it took its name).
FileTime changed(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<uint32_t>(st.st_ctim.tv_nsec)};
}

// Another station names a copy in the folder this run writes to as soon as it hears that this run
// started, and the clock that stamps change times moves past that file's: the run counts it as
// the other station's (named since it began), never as a file it found there to list, on a local
// disk (change times stamped by the kernel's coarse clock) and on the share.
void another_stations_copy_named_at_the_start_is_not_listed(const fs::path& root) {
  fs::create_directories(root / "Day");
  Station station(7, "A", root);
  fs::path other = root / "Day" / "B_0.MP4";
  station.go([&](const IngestEvent& e) {
    if (!std::holds_alternative<event::Started>(e)) return;
    test::touch(root / "Day", "B_0.MP4", "the other station's copy");
    const FileTime named = changed(other);
    for (;;) {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (FileTime{static_cast<int64_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec)} > named)
        break;
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(station.summary.dests[0].copied, kClips);
  for (const LogEntry& e : station.summary.log) ADD_FAILURE() << "said: " << e.message;
  for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
    if (!e.path().filename().string().ends_with(".mhl")) continue;
    EXPECT_EQ(test::read_file(e.path()).find("B_0.MP4"), std::string::npos)
        << e.path().filename() << " lists the other station's copy";
  }
}

TEST(SharedDrive, ACopyAnotherStationNamesAsTheRunStartsIsNotItsOwn) {
  {
    SCOPED_TRACE("a local folder");
    test::TempDir out;
    another_stations_copy_named_at_the_start_is_not_listed(out / "Shared");
  }
  SCOPED_TRACE("the share");
  test::PowerCutDisk share({.ignore_locks = true});
  KORVEL_REQUIRE_MOUNT(share);
  another_stations_copy_named_at_the_start_is_not_listed(share.path() / "Shared");
}

// A read of the chain that a share answers "Stale file handle" (another station renamed its chain
// over this one during the read) says nothing of the chain: it is read again and extended, never
// set aside as damaged with its history restarted; one that never settles fails the chain's update
// and leaves the chain as it was.
TEST(SharedDrive, AChainReadThatGoesStaleIsReadAgainNotSetAside) {
  test::PowerCutDisk share({.ignore_locks = true});
  KORVEL_REQUIRE_MOUNT(share);
  const fs::path root = share.path() / "Shared";
  fs::create_directories(root);
  const fs::path chain = root / "ascmhl" / "ascmhl_chain.xml";
  const std::vector<mhl::Entry> clip = {{"Day/A_0.MP4", {1741960000, 0}, 5, 0x1234}};
  auto now = mhl::Now::current();
  ASSERT_TRUE(mhl::write_list(root, clip, now));

  share.fail_reads(chain.lexically_relative(share.path()), ESTALE, 2);
  now.utc += std::chrono::seconds(60);
  auto second = mhl::write_list(root, clip, now);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_FALSE(second->chain_backup);
  const std::string two = read_text(chain);
  EXPECT_NE(two.find("sequencenr=\"1\""), std::string::npos) << two;
  EXPECT_NE(two.find("sequencenr=\"2\""), std::string::npos) << two;

  share.fail_reads(chain.lexically_relative(share.path()), ESTALE);
  now.utc += std::chrono::seconds(60);
  auto third = mhl::write_list(root, clip, now);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().file, chain);
  EXPECT_EQ(third.error().error.code, ESTALE);
  ASSERT_TRUE(third.error().list);
  EXPECT_TRUE(fs::exists(*third.error().list));
  share.fail_reads(chain.lexically_relative(share.path()), ESTALE, 0);
  EXPECT_EQ(read_text(chain), two);
  for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
    EXPECT_FALSE(e.path().native().ends_with(".bak")) << e.path();
  }
}

TEST(SharedDrive, TwoStationsAtOnceOnAShareThatIgnoresLocks) {
  test::PowerCutDisk share({.ignore_locks = true});
  KORVEL_REQUIRE_MOUNT(share);
  two_stations_round_after_round(share.path() / "Shared");
}

TEST(SharedDrive, TwoStationsAtOnceInALocalFolder) {
  test::TempDir out;
  two_stations_round_after_round(out / "Shared");
}

}  // namespace
