// Power cuts under a running ingest, on a disk that keeps only what was flushed
// (support/power_cut_fs.hpp): a card of small files (copied in batches) and two of more than 4 MiB
// (streamed), to two destinations on that disk, in Transfer and in SourceAndDestination mode. The
// power is cut right after the N-th flush the ingest makes, for many N (random steps from a fixed
// seed), and the disk comes back with what was durable. Then every final name holds exactly its
// source's bytes and time, every copy the run reported is there whole, and the next incremental
// ingest copies what is missing and leaves no .part and a sound hash-list chain. A move ingest
// (the card on the same disk as its one destination) is cut the same way: every file is then whole
// under its old name or its new one, every file the run reported moved is under its new name only,
// every file gone from the card is in a hash list with its checksum, and the next move ingest moves
// the rest and lists every file. The paper trail of a finished ingest (CSV logs, hash lists and
// chain, the local log) survives a cut right after it, and a folder flush that fails takes the copy
// or the move back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "engine/camera/scan.hpp"
#include "engine/ingest/move_journal.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "support/asc_mhl.hpp"
#include "support/camera_fixture.hpp"
#include "support/child_process.hpp"
#include "support/clip_card.hpp"
#include "support/flat_plan.hpp"
#include "support/power_cut_fs.hpp"
#include "support/temp_dir.hpp"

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

  // How many of the run's warnings `said` holds true of.
  size_t warnings(const std::function<bool(const std::string&)>& said) const {
    return static_cast<size_t>(std::ranges::count_if(summary.log, [&](const LogEntry& e) {
      return e.severity == Severity::Warning && said(e.message);
    }));
  }
};

Ran run_ingest(const Card& c, const Plan& plan, settings::Verification mode,
               const std::function<void(RunOptions&)>& adjust = {}) {
  run::Options extra;
  extra.batch.files = 3;  // several batches, each with its own flushes and renames
  extra.batch.age = std::chrono::hours(1);
  RunOptions options = c.options(mode);
  if (adjust) adjust(options);
  Ran out;
  std::atomic<bool> cancel{false};
  out.summary = run::run(
      plan, options, std::nullopt, nullptr, cancel,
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
  const Ran whole = run_ingest(c, c.plan(disk.path()), mode);
  ASSERT_EQ(whole.summary.dests[0].copied + whole.summary.dests[1].copied, 2 * c.bytes.size());
  const uint64_t flushes = disk.flushes();
  ASSERT_GT(flushes, 2 * c.bytes.size());

  std::mt19937 rng(seed);
  for (uint64_t n = 1; n <= flushes; n += std::uniform_int_distribution<uint64_t>(1, 5)(rng)) {
    fresh_disk();
    const Plan plan = c.plan(disk.path());
    disk.cut_after_flush(n);
    const Ran cut = run_ingest(c, plan, mode);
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
    const Ran again = run_ingest(c, next, mode);
    EXPECT_EQ(again.summary.dests[0].copied + again.summary.dests[1].copied + there,
              2 * c.bytes.size());
    for (const DestSummary& d : again.summary.dests) EXPECT_TRUE(d.failed.empty());
    const auto after = c.check_final_names(next);
    for (size_t d = 0; d < 2; ++d) {
      EXPECT_EQ(after[d].size(), c.bytes.size());
      for (const auto& entry : fs::recursive_directory_iterator(next.roots[d])) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
      }
      KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(next.roots[d]));
    }
    if (::testing::Test::HasFailure()) break;  // one cut's account is enough to read
  }
}

// The card's clips on the disk itself, under A001/CLIPS, durable; and the plan of a move ingest of
// them into Shuttle/A001 (a folder the ingest makes), the card's one destination.
struct CardOnDisk {
  CardOnDisk(const Card& c, const fs::path& disk) : card(disk / "A001"), clips(card / "CLIPS") {
    fs::create_directories(clips);
    for (const auto& [name, data] : c.bytes) {
      std::ofstream(clips / name, std::ios::binary) << data;
      timespec ts[2] = {{Card::kTime, 0}, {Card::kTime, 0}};
      ::utimensat(AT_FDCWD, (clips / name).c_str(), ts, 0);
    }
    fs::create_directories(disk / "Shuttle");
  }

  Plan plan(const fs::path& disk) const {
    auto files = test::scan_all(card);
    EXPECT_TRUE(files) << files.error().text();
    plan::IngestOptions options = test::flat_plan_options(disk / "Shuttle", disk / "Raid");
    options.backup.reset();
    options.source = "A001";
    for (MediaType t : {MediaType::Photo, MediaType::Video, MediaType::Audio}) {
      options.templates.of(t).into_folder = true;
      options.templates.of(t).folder = "{source}";
    }
    auto p = plan::plan(files ? *files : std::vector<camera::SourceFile>{}, {}, options);
    EXPECT_TRUE(p) << p.error().text();
    return p ? *p : Plan{};
  }

  Ran move(const Card& c, const Plan& plan,
           settings::LogFormat log = settings::LogFormat::AscMhl) const {
    RunOptions options = c.options(settings::Verification::Transfer);
    options.log = log;
    options.source = card;
    options.dest_names = {"Shuttle"};
    options.move_files = true;
    // What an earlier run named there was named before this one, not by another station during
    // it, however soon this run follows.
    for (const auto& root : plan.roots) test::wait_clock_past(root);
    Ran out;
    std::atomic<bool> cancel{false};
    out.summary = run::run(plan, options, std::nullopt, nullptr, cancel, [&](IngestEvent e) {
      if (auto* d = std::get_if<event::FileDone>(&e)) out.done.push_back(*d);
    });
    return out;
  }

  // The clips still under their old names (each checked whole, with its time).
  std::set<std::string> left(const Card& c) const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(clips, ec)) {
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(entry.path().string());
      auto src = c.bytes.find(name);
      if (src == c.bytes.end()) {
        ADD_FAILURE() << "not a file of the card";
        continue;
      }
      EXPECT_TRUE(test::read_file(entry.path()) == src->second) << "not its clip's bytes";
      struct stat st {};
      EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, Card::kTime);
      out.insert(name);
    }
    return out;
  }

  fs::path card, clips;
};

// A move cut after its N-th flush, for many N (every N on a disk without links), then the next
// move of what is left. With links the card keeps each name until a durable hash list records the
// file; without, a file may leave the card first, and then the journal of the move names its
// folder until the next ingest lists it.
void move_cut_again_and_again(bool links, uint32_t seed) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Card c(seed);
  auto fresh_disk = [&] {
    disk.format();
    if (!links) disk.refuse_links();
    CardOnDisk on(c, disk.path());
    disk.sync();
    return on;
  };

  const CardOnDisk whole = fresh_disk();
  ASSERT_TRUE(whole.move(c, whole.plan(disk.path())).summary.moved);
  ASSERT_TRUE(whole.left(c).empty());
  const uint64_t flushes = disk.flushes();

  std::mt19937 rng(seed);
  for (uint64_t n = 1; n <= flushes;
       n += links ? std::uniform_int_distribution<uint64_t>(1, 3)(rng) : 1) {
    const CardOnDisk on = fresh_disk();
    const Plan plan = on.plan(disk.path());
    ASSERT_EQ(plan.primary.size(), c.bytes.size());
    disk.cut_after_flush(n);
    const Ran cut = on.move(c, plan);
    const std::string status = disk.status();
    SCOPED_TRACE(fmt::format("power cut after flush {} of {} ({})", n, flushes, status));
    disk.reset();

    // Every clip under one of its names at least, whole; a file reported in place under its new
    // name; a file the summary records moved under the new one alone, unless the run warned that
    // the card's folder could not be flushed.
    const std::set<std::string> moved = c.check_final_names(plan)[0];
    const std::set<std::string> left = on.left(c);
    for (const auto& [name, data] : c.bytes) {
      EXPECT_TRUE(moved.contains(name) || left.contains(name)) << "lost at the power cut: " << name;
    }
    for (const event::FileDone& done : cut.done) {
      if (done.outcomes[0].kind != Outcome::Kind::Copied) continue;
      const std::string name = plan.copy(0, done.index).target.filename().string();
      EXPECT_TRUE(moved.contains(name)) << "reported moved but not under its new name: " << name;
    }
    bool card_unflushed = false;
    for (const auto& [path, text] : cut.summary.dests[0].warnings) {
      card_unflushed = card_unflushed || path == on.clips;
    }
    for (const FileRecord& record : cut.summary.files) {
      if (record.result.kind != FileResult::Kind::Moved || card_unflushed) continue;
      EXPECT_FALSE(left.contains(record.source.filename().string()))
          << "recorded moved but back on the card: " << record.source;
    }

    // A clip gone from the card is in a hash list that reached the disk, with its checksum: with
    // links the card keeps each name until then; without, a durable journal names its folder.
    const auto journal = move_journal::read(plan.roots[0]);
    ASSERT_TRUE(journal) << journal.error().text();
    auto expect_listed = [&](const std::set<std::string>& still_on_card, const char* when,
                             bool or_journaled) {
      const auto history = plan::read_history(plan.roots[0]);
      for (size_t i = 0; i < plan.primary.size(); ++i) {
        const PlannedCopy& copy = plan.copy(0, i);
        const std::string name = copy.target.filename().string();
        if (still_on_card.contains(name)) continue;
        auto it = history.find(copy.target.lexically_relative(plan.roots[0]).generic_string());
        if (it == history.end()) {
          const bool journaled =
              *journal && std::ranges::count((*journal)->begin(), (*journal)->end(),
                                             copy.target.parent_path()) == 1;
          if (or_journaled && journaled) continue;
          ADD_FAILURE() << "gone from the card and in no hash list " << when
                        << (or_journaled ? " nor in the move's journal: " : ": ") << name;
          continue;
        }
        EXPECT_EQ(it->second.xxh64, copy::xxh64(c.bytes.at(name).data(), c.bytes.at(name).size()))
            << name;
      }
    };
    expect_listed(left, "after the cut", !links);

    // The next move ingest moves what is left (perhaps nothing: an empty card); a clip under both
    // names (the very same file) is listed, then loses its card name as one it links itself,
    // and every file the journal's folders hold is listed: the card is empty.
    const Ran again = on.move(c, on.plan(disk.path()));
    for (const DestSummary& d : again.summary.dests) EXPECT_TRUE(d.failed.empty());
    EXPECT_EQ(c.check_final_names(plan)[0].size(), c.bytes.size());
    expect_listed({}, "after the next ingest", false);
    EXPECT_EQ(on.left(c), std::set<std::string>{}) << "on the card after the next move";
    for (const FileRecord& r : again.summary.files) {
      EXPECT_EQ(r.result.kind, FileResult::Kind::Moved) << r.source;
    }
    EXPECT_FALSE(fs::exists(move_journal::path_in(plan.roots[0])))
        << "the journal stays after every file was listed";
    KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(plan.roots[0]));
    if (::testing::Test::HasFailure()) break;  // one cut's account is enough to read
  }
}

}  // namespace

TEST(IngestPowerCut, MoveCutAfterManyFlushesLosesNoFileAndKeepsEveryMoveItReported) {
  move_cut_again_and_again(true, 97);
}

TEST(IngestPowerCut, MoveWithoutLinksCutAfterEveryFlushLeavesNoMovedFileUnlisted) {
  move_cut_again_and_again(false, 89);
}

// A folder flush that fails (the disk otherwise working). The new names' folder: the move fails,
// the file keeps its name on the card alone and the run says why. The card's folder (flushed once
// the hash list holds the files): the files are moved and the run warns that the card may show
// them again after a power loss. A power cut afterwards loses nothing either way.
TEST(IngestPowerCut, AMoveWhoseFolderFlushFailsKeepsTheCardNameOrWarns) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Card c(31);
  for (const char* folder : {"Shuttle/A001", "A001/CLIPS"}) {
    SCOPED_TRACE(folder);
    const bool target_side = std::string_view(folder).starts_with("Shuttle");
    disk.format();
    const CardOnDisk on(c, disk.path());
    disk.sync();
    const Plan plan = on.plan(disk.path());
    disk.fail_folder_flush(folder);
    const Ran ran = on.move(c, plan);
    ASSERT_EQ(ran.done.size(), c.bytes.size());
    const std::string flush_failed = fmt::format(
        "{} could not be flushed ({})", (disk.path() / folder).string(), Error::system_text(EIO));
    for (const event::FileDone& done : ran.done) {
      EXPECT_EQ(done.outcomes[0].kind, target_side ? Outcome::Kind::Failed : Outcome::Kind::Copied);
      if (target_side) {
        EXPECT_EQ(done.outcomes[0].text, flush_failed + "; the file stays on the card");
      }
    }
    if (target_side) {
      EXPECT_EQ(ran.summary.dests[0].failed.size(), c.bytes.size());
      EXPECT_EQ(on.left(c).size(), c.bytes.size());
      EXPECT_TRUE(c.check_final_names(plan)[0].empty());
    } else {
      EXPECT_TRUE(ran.summary.dests[0].failed.empty());
      EXPECT_TRUE(on.left(c).empty());
      EXPECT_EQ(c.check_final_names(plan)[0].size(), c.bytes.size());
      ASSERT_EQ(ran.summary.dests[0].warnings.size(), 1u);
      EXPECT_EQ(ran.summary.dests[0].warnings[0].second,
                flush_failed + ". After a power loss moved files may be on A001 again.");
    }

    disk.reset();
    const std::set<std::string> moved = c.check_final_names(plan)[0];
    const std::set<std::string> left = on.left(c);
    const auto history = plan::read_history(plan.roots[0]);
    for (const auto& [name, data] : c.bytes) {
      EXPECT_TRUE(moved.contains(name) || left.contains(name)) << "lost at the power cut: " << name;
      EXPECT_TRUE(left.contains(name) || history.contains("A001/" + name))
          << "gone from the card and in no hash list: " << name;
    }
  }
}

// The two paper trails a destination can keep: what its record of a file is called in messages,
// the place a plain file blocks, and the paths it records (each CSV transfer log's rows that put a
// file there, or the hash lists' latest record of each path with its checksum).
struct Trail {
  settings::LogFormat format;
  const char* name;    // "hash list", "transfer log"
  const char* folder;  // below the destination's root

  std::map<std::string, std::optional<uint64_t>> recorded(const fs::path& root) const {
    std::map<std::string, std::optional<uint64_t>> out;
    if (format == settings::LogFormat::AscMhl) {
      for (const auto& [path, r] : plan::read_history(root)) out[path] = r.xxh64;
    } else {
      for (const auto& r : plan::read_logged(root)) out[r.path] = r.xxh64;
    }
    return out;
  }
};
const Trail kTrails[] = {{settings::LogFormat::AscMhl, "hash list", "ascmhl"},
                         {settings::LogFormat::Csv, "transfer log", "Transfer logs"}};

// The card on the disk and the plan of its move.
struct BlockedMove {
  CardOnDisk on;
  Plan plan;
};

// The disk formatted and made to refuse links, the card put on it, and a move of the card whose
// hash list or transfer log fails (a plain file where its folder goes): the card is emptied and
// the journal stays. The obstacle is then removed and the disk flushed.
static BlockedMove blocked_move_without_links(test::PowerCutDisk& disk, const Card& c,
                                              const Trail& trail) {
  disk.format();
  disk.refuse_links();
  BlockedMove m{CardOnDisk(c, disk.path()), {}};
  const fs::path obstacle = disk.path() / "Shuttle" / trail.folder;
  std::ofstream(obstacle) << "in the way";
  disk.sync();
  m.plan = m.on.plan(disk.path());
  m.on.move(c, m.plan, trail.format);
  EXPECT_TRUE(m.on.left(c).empty());
  EXPECT_TRUE(fs::exists(move_journal::path_in(m.plan.roots[0])));
  fs::remove(obstacle);
  disk.sync();
  return m;
}

// A move without links whose hash list or transfer log failed (a plain file where its folder
// goes): with the obstacle gone, the next ingest of the emptied card records the moved files, but
// one that cannot be read stays unrecorded, with a warning that names it and why, and the journal
// stays for it; once it reads again, the ingest after that records it and the journal goes.
TEST(IngestPowerCut, AMovedFileThatCannotBeReadToListItIsAWarningAndKeepsTheJournal) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Card c(23);
  for (const Trail& trail : kTrails) {
    SCOPED_TRACE(trail.name);
    const auto [on, plan] = blocked_move_without_links(disk, c, trail);
    ASSERT_EQ(plan.primary.size(), c.bytes.size());
    const fs::path root = plan.roots[0];
    const fs::path unreadable = plan.copy(0, 3).target;
    const std::string rel = unreadable.lexically_relative(root).generic_string();
    disk.fail_reads(unreadable.lexically_relative(disk.path()));

    const Ran next = on.move(c, on.plan(disk.path()), trail.format);
    const std::string named =
        fmt::format("\"{}\" is in no {} and cannot be read to list it (", rel, trail.name);
    const auto names_it = [&](const std::string& m) {
      return m.starts_with(named) && m.find(Error::system_text(EIO)) != std::string::npos;
    };
    EXPECT_EQ(next.warnings(names_it), 1u);
    EXPECT_EQ(next.summary.dests[0].warnings.size(), 2u);  // it, and the others recorded
    auto recorded = trail.recorded(root);
    EXPECT_EQ(recorded.size(), c.bytes.size() - 1);
    EXPECT_FALSE(recorded.contains(rel));
    EXPECT_TRUE(fs::exists(move_journal::path_in(root)));

    disk.reset();  // reads work again; what the ingest wrote was flushed
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a log of its own
    on.move(c, on.plan(disk.path()), trail.format);
    recorded = trail.recorded(root);
    EXPECT_EQ(recorded.size(), c.bytes.size());
    auto it = recorded.find(rel);
    ASSERT_NE(it, recorded.end());
    const std::string& bytes = c.bytes.at(unreadable.filename().string());
    EXPECT_EQ(it->second, copy::xxh64(bytes.data(), bytes.size()));
    EXPECT_FALSE(fs::exists(move_journal::path_in(root)));
    if (trail.format == settings::LogFormat::AscMhl) {
      KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
    }
  }
}

// The same move, the folder its files went into unreadable at the next ingest (every listing of
// it fails): the folder is named, nothing that cannot be known is recorded, and the journal stays
// until a later ingest reads the folder whole and records its files.
TEST(IngestPowerCut, AJournaledFolderThatCannotBeListedIsNamedAndKeepsTheJournal) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Card c(29);
  for (const Trail& trail : kTrails) {
    SCOPED_TRACE(trail.name);
    const auto [on, plan] = blocked_move_without_links(disk, c, trail);
    const fs::path root = plan.roots[0];
    const fs::path folder = plan.copy(0, 0).target.parent_path();
    disk.fail_reads(folder.lexically_relative(disk.path()));

    const Ran next = on.move(c, on.plan(disk.path()), trail.format);
    const std::string named =
        fmt::format("The folder \"{}\" could not be read whole ({}): a file in it may be in no {}.",
                    folder.lexically_relative(root).string(), Error::system_text(EIO), trail.name);
    EXPECT_EQ(next.warnings([&](const std::string& m) { return m == named; }), 1u)
        << (next.summary.log.empty() ? "" : next.summary.log.back().message);
    EXPECT_TRUE(fs::exists(move_journal::path_in(root)));
    EXPECT_TRUE(trail.recorded(root).empty());

    disk.reset();                                                  // the folder reads again
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a log of its own
    on.move(c, on.plan(disk.path()), trail.format);
    EXPECT_EQ(trail.recorded(root).size(), c.bytes.size());
    EXPECT_FALSE(fs::exists(move_journal::path_in(root)));
    if (trail.format == settings::LogFormat::AscMhl) {
      KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
    }
  }
  // Read by the test below, which runs this case without the schemas.
  ::testing::Test::RecordProperty("reached_its_end", "yes");
}

// Without the ASC MHL schemas (an empty folder named, CI unset, as in a user's clone) the case
// above leaves out only its validation: it passes, is not skipped, says what it left out, and
// reaches its end past the validation, through the CSV half and every assertion after it.
TEST(IngestPowerCut, WithoutTheSchemasADurabilityCaseRunsEveryOtherCheck) {
  test::TempDir tmp;
  fs::create_directories(tmp / "no schemas");
  const fs::path report = tmp / "report.json";
  const auto run = test::run_capture(
      {"env", "-u", "CI", "KORVEL_ASC_MHL_DIR=" + (tmp / "no schemas").string(),
       fs::read_symlink("/proc/self/exe").string(),
       "--gtest_filter=IngestPowerCut.AJournaledFolderThatCannotBeListedIsNamedAndKeepsTheJournal",
       "--gtest_output=json:" + report.string()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[  NOTE    ] ASC MHL schema validation left out"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
  const std::string json = test::read_file(report);
  EXPECT_NE(json.find("\"reached_its_end\": \"yes\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"asc_mhl_validation\": \"ASC MHL schema validation left out"),
            std::string::npos)
      << json;
}

// The paper trail of an ingest that has ended is on the disk: a cut right after it keeps every
// transfer log, hash list and chain, and the log on this computer (here on the same disk), each
// with the bytes the run wrote.
TEST(IngestPowerCut, TheTrailOfAFinishedIngestSurvivesACut) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Card c(43);
  for (settings::LogFormat format : {settings::LogFormat::Csv, settings::LogFormat::AscMhl}) {
    SCOPED_TRACE(format == settings::LogFormat::Csv ? "CSV" : "ASC MHL");
    disk.format();
    fs::create_directories(disk.path() / "Shuttle");
    fs::create_directories(disk.path() / "Raid");
    fs::create_directories(disk.path() / "Logs");
    disk.sync();
    const Ran ran =
        run_ingest(c, c.plan(disk.path()), settings::Verification::Transfer, [&](RunOptions& o) {
          o.log = format;
          o.logs_dir = disk.path() / "Logs";
        });
    ASSERT_EQ(ran.summary.dests[0].copied, c.bytes.size());
    std::map<fs::path, std::string> trail;
    for (const char* folder :
         {"Shuttle/Transfer logs", "Raid/Transfer logs", "Shuttle/ascmhl", "Raid/ascmhl", "Logs"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(disk.path() / folder, ec)) {
        // The hash lists' lock file holds nothing.
        if (e.path().filename() == ".ascmhl.lock") continue;
        trail[e.path()] = test::read_file(e.path());
      }
    }
    // Two logs or two lists and their chains, and the local log.
    ASSERT_EQ(trail.size(), format == settings::LogFormat::Csv ? 3u : 5u);
    disk.reset();
    for (const auto& [path, bytes] : trail) {
      EXPECT_TRUE(fs::exists(path)) << "lost at the cut: " << path;
      EXPECT_TRUE(fs::exists(path) && test::read_file(path) == bytes)
          << "not the bytes written: " << path;
    }
  }
}

// A streamed copy whose folder cannot be flushed is taken back and fails on that destination,
// as a batch's; the other destination keeps its copies, and a cut afterwards loses none of them.
TEST(IngestPowerCut, ACopyWhoseFolderFlushFailsIsTakenBack) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Card c(59);
  disk.format();
  fs::create_directories(disk.path() / "Shuttle");
  fs::create_directories(disk.path() / "Raid");
  disk.sync();
  const Plan plan = c.plan(disk.path());
  disk.fail_folder_flush("Shuttle/A001");
  const Ran ran = run_ingest(c, plan, settings::Verification::SourceAndDestination);
  ASSERT_EQ(ran.done.size(), c.bytes.size());
  size_t streamed = 0;
  for (const event::FileDone& done : ran.done) {
    SCOPED_TRACE(plan.copy(0, done.index).target.string());
    EXPECT_EQ(done.outcomes[0].kind, Outcome::Kind::Failed);
    EXPECT_NE(done.outcomes[0].text.find(Error::system_text(EIO)), std::string::npos)
        << done.outcomes[0].text;
    EXPECT_EQ(done.outcomes[1].kind, Outcome::Kind::Copied);
    streamed += plan.copy(0, done.index).file->size > copy::batch_file_max ? 1 : 0;
  }
  EXPECT_EQ(streamed, 2u);
  EXPECT_EQ(ran.summary.dests[0].failed.size(), c.bytes.size());
  EXPECT_TRUE(c.check_final_names(plan)[0].empty());
  disk.reset();
  const auto kept = c.check_final_names(plan);
  EXPECT_TRUE(kept[0].empty());
  EXPECT_EQ(kept[1].size(), c.bytes.size());
}

TEST(IngestPowerCut, TransferCutAfterManyFlushesKeepsWholeCopiesAndTheNextIngestCompletes) {
  cut_again_and_again_then_complete(settings::Verification::Transfer, 53);
}

TEST(IngestPowerCut, SourceAndDestinationCutAfterManyFlushesKeepsWholeCopiesAndTheNextCompletes) {
  cut_again_and_again_then_complete(settings::Verification::SourceAndDestination, 71);
}
