#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

#include "engine/ingest/mhl.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/ingest/run.hpp"
#include "support/asc_mhl.hpp"
#include "support/disk_fill.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

// A card in a temp folder with files, and a plan copying them to one or two destinations.
struct Fixture {
  test::TempDir dir;
  fs::path card = dir / "A001";
  std::vector<fs::path> roots;
  Plan plan;
  RunOptions options;
  std::vector<IngestEvent> events;
  std::atomic<bool> cancel{false};
  std::function<void(const IngestEvent&)> on_event;

  // The destinations' folders are there, as a run requires.
  explicit Fixture(std::vector<fs::path> dest_roots) : roots(std::move(dest_roots)) {
    for (const auto& root : roots) fs::create_directories(root);
    plan.roots = roots;
    options.source = card;
    options.source_name = "A001";
    options.dest_names = {"Shuttle", "Raid"};
  }

  void add(const std::string& name, const std::string& bytes, bool already = false) {
    auto path = dir.write("A001/" + name, bytes);
    camera::SourceFile f;
    f.path = path;
    f.stem = fs::path(name).stem().string();
    f.ext = fs::path(name).extension().string().substr(1);
    f.size = bytes.size();
    f.modified = {1700000000, 0};
    f.kind = f.ext == "JPG" ? MediaKind::Jpeg : MediaKind::Video;
    for (size_t d = 0; d < roots.size(); ++d) {
      PlannedCopy c{f, roots[d] / "Day1" / name, roots[d] / "Day1" / (f.stem + ".xmp"), already};
      (d == 0 ? plan.primary : plan.backup).push_back(c);
    }
  }

  IngestSummary go(const std::optional<settings::MetadataTemplate>& tpl = std::nullopt,
                   run::SidecarWriter* writer = nullptr, const run::Options& extra = {}) {
    return run::run(
        plan, options, tpl, writer, cancel,
        [this](IngestEvent e) {
          if (on_event) on_event(e);
          events.push_back(std::move(e));
        },
        extra);
  }

  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (auto* p = std::get_if<T>(&e)) out.push_back(*p);
    }
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& l : all<event::Log>()) out.push_back(l.entry.message);
    return out;
  }
  // How many times the run said `message` as an error.
  size_t errors_said(const std::string& message) const {
    size_t n = 0;
    for (const auto& l : all<event::Log>()) {
      n += l.entry.severity == Severity::Error && l.entry.message == message ? 1 : 0;
    }
    return n;
  }
};

std::string big(size_t n, char c) {
  return std::string(n, c);
}

struct FakeWriter : run::SidecarWriter {
  std::vector<std::string> calls;
  std::optional<std::string> apply_template(const fs::path& s,
                                            const settings::MetadataTemplate&) override {
    calls.push_back("template " + s.filename().string());
    return std::nullopt;
  }
  std::optional<std::string> set_capture_date(const fs::path& s, LocalDateTime) override {
    calls.push_back("date " + s.filename().string());
    return "file is locked";
  }
};

// The text of the newest log in `folder` (a log's name starts with the time it was written).
std::string newest_log(const fs::path& folder) {
  std::string newest;
  for (const auto& e : fs::directory_iterator(folder)) newest = std::max(newest, e.path().string());
  return test::read_file(newest);
}

// The names of the hash lists in `folder`.
std::vector<std::string> hash_lists(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".mhl") out.push_back(e.path().filename().string());
  }
  return out;
}

}  // namespace

TEST(Run, TwoDestinationsVerifiedWithHashListsAndOrderedEvents) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.options.verification = settings::Verification::SourceAndDestination;
  f.options.log = settings::LogFormat::AscMhl;
  f.add("C0001.MP4", big(5 << 20, 'a'));
  f.add("C0002.MP4", "small");
  f.add("C0003.MP4", "there", true);
  auto s = f.go();
  ASSERT_EQ(f.all<event::Started>().size(), 1u);
  EXPECT_EQ(f.all<event::Started>()[0].files, 2u);
  EXPECT_EQ(f.all<event::Started>()[0].bytes, (5u << 20) + 5);
  EXPECT_EQ(f.all<event::FileStarted>().size(), 2u);
  EXPECT_EQ(f.all<event::FileDone>().size(), 3u);
  EXPECT_TRUE(std::holds_alternative<event::Done>(f.events.back()));
  EXPECT_TRUE(std::holds_alternative<event::Started>(f.events.front()));
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(s.dests[d].copied, 2u);
    EXPECT_EQ(s.dests[d].already_there, 1u);
    EXPECT_EQ(test::read_file(f.roots[d] / "Day1/C0002.MP4"), "small");
    EXPECT_TRUE(fs::exists(f.roots[d] / "ascmhl/ascmhl_chain.xml"));
  }
  ASSERT_EQ(s.files.size(), 6u);
  EXPECT_TRUE(s.files[0].xxh64);
  EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::Copied);
  EXPECT_EQ(s.files[4].result.kind, FileResult::Kind::AlreadyThere);
  EXPECT_TRUE(s.log.empty());
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[0]) + test::trail_errors(f.roots[1]));
}

TEST(Run, EmptyPlanAndEverythingAlreadyThere) {
  test::TempDir out;
  Fixture empty({out / "P"});
  auto s = empty.go();
  EXPECT_EQ(empty.events.size(), 2u);  // Started, Done
  EXPECT_TRUE(s.files.empty());

  Fixture there({out / "P"});
  there.add("a.MP4", "a", true);
  there.add("b.MP4", "b", true);
  there.cancel = true;  // never read: nothing needs copying
  s = there.go();
  EXPECT_FALSE(s.cancelled);
  EXPECT_TRUE(there.all<event::FileStarted>().empty());
  EXPECT_TRUE(there.all<event::Progress>().empty());
  EXPECT_EQ(there.all<event::FileDone>().size(), 2u);
  EXPECT_EQ(s.dests[0].already_there, 2u);
}

TEST(Run, CancelTakesEffectBeforeTheNextFile) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.add("a.MP4", "a");
  f.add("b.MP4", "b");
  f.add("c.MP4", "c");
  f.on_event = [&](const IngestEvent& e) {
    if (std::holds_alternative<event::FileStarted>(e)) f.cancel = true;
  };
  auto s = f.go();
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(s.dests[0].copied, 1u);
  EXPECT_EQ(s.dests[0].not_copied, 2u);
  EXPECT_TRUE(fs::exists(f.roots[0] / "Day1/a.MP4"));
  EXPECT_FALSE(fs::exists(f.roots[0] / "Day1/b.MP4"));
  EXPECT_EQ(f.all<event::FileDone>().size(), 1u);

  // A cancel during the last file that needs copying changes nothing.
  Fixture last({out / "Q"});
  last.add("a.MP4", "a");
  last.on_event = [&](const IngestEvent& e) {
    if (std::holds_alternative<event::FileStarted>(e)) last.cancel = true;
  };
  EXPECT_FALSE(last.go().cancelled);
}

TEST(Run, ABackupThatDisappearsStopsOnlyTheBackup) {
  test::TempDir out;
  Fixture f({out / "P", out / "B" / "root"});
  f.options.verification = settings::Verification::SourceAndDestination;
  f.add("a.MP4", "first");
  f.add("b.MP4", "second");
  f.add("c.MP4", "third");
  fs::create_directories(f.roots[1]);
  run::Options extra;
  std::once_flag unplugged;  // the hook may run on several threads at once
  extra.hooks.before_read_back = [&](const fs::path& part) {
    // The backup drive is unplugged while the files are being verified.
    if (part.string().find("/B/") == std::string::npos) return;
    std::call_once(unplugged, [&] { fs::remove_all(out / "B" / "root"); });
  };
  auto s = f.go(std::nullopt, nullptr, extra);
  EXPECT_EQ(s.dests[1].state, DestState::Disconnected);
  ASSERT_EQ(f.all<event::DestLost>().size(), 1u);
  EXPECT_EQ(f.all<event::DestLost>()[0].dest, 1u);
  ASSERT_FALSE(f.messages().empty());
  EXPECT_EQ(
      f.messages()[0].rfind(
          "Raid is not there any more: its folder was moved or removed during the write (", 0),
      0u)
      << f.messages()[0];
  EXPECT_NE(f.messages()[0].find("). Backup stopped. Shuttle continues; re-run the ingest later "
                                 "to complete it."),
            std::string::npos);
  EXPECT_EQ(f.messages()[0].find('\n'), std::string::npos);
  EXPECT_EQ(s.dests[0].copied, 3u);
  EXPECT_EQ(s.dests[1].not_copied, 2u);
  EXPECT_FALSE(s.stopped);
}

// Large files: each one's read-back runs while the next is copied, and its `FileDone` follows.
TEST(Run, LargeFilesReadBackWhileTheNextIsCopiedAndABackupLostThenStopsOnlyTheBackup) {
  test::TempDir out;
  Fixture f({out / "P", out / "B" / "root"});
  f.options.verification = settings::Verification::SourceAndDestination;
  f.add("a.MP4", big((4 << 20) + 1, 'a'));
  f.add("b.MP4", big((4 << 20) + 2, 'b'));
  f.add("c.MP4", big((4 << 20) + 3, 'c'));
  fs::create_directories(f.roots[1]);
  run::Options extra;
  extra.hooks.before_read_back = [&](const fs::path& part) {
    // The backup drive is unplugged while a's copy there is being verified and b's is being
    // written there (once b's .part exists, so that its writer does not make the folder again).
    if (part != f.roots[1] / "Day1/a.MP4.part") return;
    for (int k = 0; k < 2000 && !fs::exists(f.roots[1] / "Day1/b.MP4.part"); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove_all(out / "B" / "root");
  };
  std::vector<std::string> order;
  f.on_event = [&](const IngestEvent& e) {
    if (auto* s = std::get_if<event::FileStarted>(&e))
      order.push_back(fmt::format("s{}", s->index));
    if (auto* d = std::get_if<event::FileDone>(&e)) order.push_back(fmt::format("d{}", d->index));
  };
  auto s = f.go(std::nullopt, nullptr, extra);
  EXPECT_EQ(order, (std::vector<std::string>{"s0", "s1", "d0", "s2", "d1", "d2"}));
  EXPECT_EQ(s.dests[1].state, DestState::Disconnected);
  ASSERT_EQ(f.all<event::DestLost>().size(), 1u);
  ASSERT_FALSE(f.messages().empty());
  EXPECT_EQ(
      f.messages()[0].rfind(
          "Raid is not there any more: its folder was moved or removed during the write (", 0),
      0u)
      << f.messages()[0];
  EXPECT_EQ(s.dests[0].copied, 3u);
  EXPECT_EQ(s.dests[1].copied, 0u);
  EXPECT_EQ(s.dests[1].not_copied, 2u);
  for (const char* name : {"a.MP4", "b.MP4", "c.MP4"}) {
    EXPECT_EQ(test::read_file(f.roots[0] / "Day1" / name), test::read_file(f.card / name));
    EXPECT_FALSE(fs::exists(f.roots[0] / "Day1" / (std::string(name) + ".part")));
  }
  // Written and read back on the primary, as the last progress says.
  const auto progress = f.all<event::Progress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().written[0], 2 * ((12u << 20) + 6));
}

// A large file's read-back runs while the next one is copied (here held until the next file has
// started): its bytes count in `written` and, from the next file's start on, in `earlier`, so the
// next file's own bytes (the growth of `written` less that of `earlier`) never include them; the
// totals stay whole.
TEST(Run, TheReadBackOverlappingTheNextFileIsCountedApartFromIt) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.options.verification = settings::Verification::SourceAndDestination;
  const uint64_t a = (6u << 20) + 3, b = (5u << 20) + 7;
  f.add("a.MP4", std::string(a, 'a'));
  f.add("b.MP4", std::string(b, 'b'));
  std::atomic<bool> b_started{false};
  f.on_event = [&](const IngestEvent& e) {
    if (auto* s = std::get_if<event::FileStarted>(&e); s && s->index == 1) b_started = true;
  };
  run::Options extra;
  extra.hooks.before_read_back = [&](const fs::path& part) {
    if (part.filename() != "a.MP4.part") return;
    for (int k = 0; k < 1000 && !b_started; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  auto s = f.go(std::nullopt, nullptr, extra);
  ASSERT_TRUE(b_started);
  EXPECT_EQ(s.dests[0].copied, 2u);
  EXPECT_EQ(s.dests[1].copied, 2u);
  // The figures as the transfer window takes them: at b's start, then at each progress.
  std::optional<event::Progress> last, at_start;
  std::vector<uint64_t> b_bytes;
  for (const auto& e : f.events) {
    if (auto* p = std::get_if<event::Progress>(&e)) {
      last = *p;
      if (!at_start) continue;
      ASSERT_EQ(p->earlier.size(), 2u);
      for (size_t d = 0; d < 2; ++d) {
        const uint64_t grown = p->written[d] - at_start->written[d];
        const uint64_t theirs = p->earlier[d] - at_start->earlier[d];
        ASSERT_LE(theirs, grown);
        EXPECT_LE(grown - theirs, 2 * b) << d;
        b_bytes.resize(2);
        b_bytes[d] = grown - theirs;
      }
    } else if (auto* st = std::get_if<event::FileStarted>(&e); st && st->index == 1) {
      ASSERT_TRUE(last);
      at_start = last;
    }
  }
  // b written and read back on each destination; a's read-back came entirely after b's start.
  EXPECT_EQ(b_bytes, (std::vector<uint64_t>{2 * b, 2 * b}));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->written, (std::vector<uint64_t>{2 * (a + b), 2 * (a + b)}));
  EXPECT_EQ(last->earlier, (std::vector<uint64_t>{a, a}));
}

TEST(Run, AChecksumMismatchRemovesTheCopyAndTheDestinationGoesOn) {
  test::TempDir out;
  Fixture f({out / "P"});
  f.options.verification = settings::Verification::SourceAndDestination;
  f.add("a.MP4", "good bytes");
  f.add("b.MP4", "more bytes");
  run::Options extra;
  extra.hooks.before_read_back = [&](const fs::path& part) {
    if (part.filename() != "a.MP4.part") return;
    std::fstream io(part, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(0);
    io.put('X');  // the drive returned other bytes than were written
  };
  auto s = f.go(std::nullopt, nullptr, extra);
  EXPECT_FALSE(fs::exists(f.roots[0] / "Day1/a.MP4"));
  EXPECT_TRUE(fs::exists(f.roots[0] / "Day1/b.MP4"));
  EXPECT_EQ(s.dests[0].state, DestState::Live);
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_NE(f.messages()[0].find(". The copy was removed."), std::string::npos);
  EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::Failed);
  EXPECT_FALSE(s.files[0].xxh64);
}

TEST(Run, ASourceThatVanishesEndsTheTransfer) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.add("a.MP4", "a");
  f.add("b.MP4", "b");
  f.add("c.MP4", "c");
  // The card goes away after file a was read: a is still finished, b fails, c is never tried.
  f.on_event = [&](const IngestEvent& e) {
    if (auto* d = std::get_if<event::FileStarted>(&e); d && d->index == 1) fs::remove_all(f.card);
  };
  auto s = f.go();
  EXPECT_TRUE(s.source_lost);
  EXPECT_EQ(test::read_file(f.roots[1] / "Day1/a.MP4"), "a");
  ASSERT_FALSE(f.messages().empty());
  EXPECT_EQ(f.messages()[0],
            "A001 disconnected while reading. Transfer stopped. The unfinished .part file was "
            "removed from both destinations.");
  // The summary keeps where the removal happened, for the transfer window's result.
  EXPECT_EQ(s.part_removed, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(s.part_left.empty());
  EXPECT_EQ(s.dests[0].copied, 1u);
  EXPECT_EQ(s.dests[0].not_copied, 1u);  // file c; file b failed
  EXPECT_EQ(f.all<event::FileDone>().size(), 2u);
}

// A move of a.MP4 and b.MP4 ("a", "b") with ASC MHL lists.
static void move_two_files(Fixture& f) {
  f.options.move_files = true;
  f.options.log = settings::LogFormat::AscMhl;
  f.add("a.MP4", "a");
  f.add("b.MP4", "b");
}

// Waits until the clock that stamps change times has passed that of `file`: a file named in the
// run's first instant may be another station's, one named before it is found there.
static void named_before_now(const fs::path& file) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec ||
        (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
      return;
    std::this_thread::yield();
  }
}

TEST(Run, MoveModeRenamesAndNeverReplaces) {
  test::TempDir out;
  Fixture f({out / "P"});
  move_two_files(f);
  named_before_now(out.write("P/Day1/b.MP4", "someone else's b"));
  auto s = f.go();
  EXPECT_TRUE(s.moved);
  EXPECT_FALSE(fs::exists(f.card / "a.MP4"));
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/a.MP4"), "a");
  EXPECT_TRUE(fs::exists(f.card / "b.MP4"));
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/b.MP4"), "someone else's b");
  EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::Moved);
  EXPECT_TRUE(s.files[0].xxh64);
  ASSERT_EQ(f.messages().size(), 2u);
  EXPECT_EQ(
      f.messages()[0],
      "Not copied (a file with this name is already there). No partial file was left behind.");
  // The file in the way is no copy of this ingest, and no list recorded it: it is listed in place.
  EXPECT_TRUE(f.messages()[1].starts_with("1 file that no hash list recorded was found here"))
      << f.messages()[1];
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[0]));
}

TEST(Run, MoveModeNeverReplacesAFileThatAppearsAfterTheCheck) {
  test::TempDir out;
  Fixture f({out / "P"});
  f.options.move_files = true;
  f.add("a.MP4", "a");
  run::Options extra;
  extra.hooks.before_rename = [](const fs::path& target) { std::ofstream(target) << "theirs"; };
  auto s = f.go(std::nullopt, nullptr, extra);
  EXPECT_EQ(test::read_file(f.card / "a.MP4"), "a");
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/a.MP4"), "theirs");
  EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::Failed);
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_EQ(
      f.messages()[0],
      "Not copied (a file with this name is already there). No partial file was left behind.");
}

// The card keeps each file's name until a hash list on the destination records it: when the list
// cannot be written (a plain file where its folder goes) every file stays on the card as well, the
// run says so as an error that the destination's summary counts, and every record says copied.
// The next move of the card, the obstacle gone, finds the files already there as the very same
// files (linked): it lists them, then removes the card's names, and records them moved.
TEST(Run, AMoveWhoseHashListFailsKeepsTheCardNamesAndTheNextMoveEmptiesTheCard) {
  test::TempDir out;
  Fixture f({out / "P"});
  f.options.move_files = true;
  f.options.log = settings::LogFormat::AscMhl;
  f.options.logs_dir = out / "logs";
  f.add("a.MP4", "a");
  f.add("b.MP4", "bb");
  out.write("P/ascmhl", "in the way");
  auto s = f.go();
  EXPECT_EQ(test::read_file(f.card / "a.MP4"), "a");
  EXPECT_EQ(test::read_file(f.card / "b.MP4"), "bb");
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/a.MP4"), "a");
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/b.MP4"), "bb");
  for (const FileRecord& r : s.files) EXPECT_EQ(r.result.kind, FileResult::Kind::Copied);
  const std::string kept =
      "2 files stay on A001 as well as on Shuttle: the hash list was not written. Remove the "
      "cause and run the ingest again to list them.";
  EXPECT_GE(f.errors_said(kept), 1u) << (f.messages().empty() ? "" : f.messages().back());
  EXPECT_EQ(s.dests[0].warnings.size(), 2u);  // the list's failure and the kept card names
  // The combined log on this computer says what happened: copied, not moved.
  std::string local = newest_log(out / "logs");
  EXPECT_NE(local.find(",copied,"), std::string::npos) << local;
  EXPECT_EQ(local.find(",moved,"), std::string::npos) << local;

  fs::remove(out / "P/ascmhl");
  for (auto& c : f.plan.primary) c.already_there = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a log of its own
  auto next = f.go();
  // The one thing said: the files found there in no list are listed now.
  ASSERT_EQ(next.dests[0].warnings.size(), 1u);
  EXPECT_TRUE(next.dests[0].warnings[0].second.starts_with(
      "2 files that no hash list recorded were found here, hashed in place and listed in "))
      << next.dests[0].warnings[0].second;
  EXPECT_FALSE(fs::exists(f.card / "a.MP4"));
  EXPECT_FALSE(fs::exists(f.card / "b.MP4"));
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/b.MP4"), "bb");
  const auto history = plan::read_history(f.roots[0]);
  ASSERT_TRUE(history.contains("Day1/a.MP4"));
  ASSERT_TRUE(history.contains("Day1/b.MP4"));
  for (const FileRecord& r : next.files) {
    EXPECT_EQ(r.result.kind, FileResult::Kind::Moved) << r.source;
    EXPECT_EQ(r.xxh64, history.at(r.target.lexically_relative(f.roots[0]).string()).xxh64);
  }
  EXPECT_EQ(next.dests[0].already_there, 2u);
  local = newest_log(out / "logs");
  EXPECT_EQ(local.find(",already there,"), std::string::npos) << local;
  EXPECT_NE(local.find(",moved,"), std::string::npos) << local;
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[0]));
}

// The folder `dir` append-only while the object lives (FS_APPEND_FL): entries can be made in it but
// none removed, also by root, so the unlink of a card's name fails.
struct AppendOnly {
  explicit AppendOnly(const fs::path& d) : dir(d) { set(true); }
  ~AppendOnly() { set(false); }
  void set(bool on) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << dir;
    int flags = 0;
    EXPECT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
    ::close(fd);
  }
  fs::path dir;
};

// A move with CSV transfer logs on one volume with links, one or every one of whose card names
// cannot be removed: the destination's log says of each file what happened to it, moved or copied
// (and still on the card), as the log on this computer does, also when no card name went at all.
TEST(Run, AMoveLogsWhatHappenedToEachFileOnTheDestination) {
  struct Case {
    const char* name;
    const char* first;  // the first file's place on the card; the second is in "kept"
  };
  for (const Case& k :
       {Case{"one card name stays", "a.MP4"}, Case{"every card name stays", "kept/a.MP4"}}) {
    SCOPED_TRACE(k.name);
    const bool all_stay = std::string_view(k.first).starts_with("kept/");
    test::TempDir out;
    Fixture f({out / "P"});
    f.options.move_files = true;
    f.options.log = settings::LogFormat::Csv;
    f.options.logs_dir = out / "logs";
    f.add(k.first, "a");
    f.add("kept/b.MP4", "bb");
    IngestSummary s;
    {
      AppendOnly stuck(f.card / "kept");
      s = f.go();
    }
    EXPECT_EQ(fs::exists(f.card / k.first), all_stay);
    EXPECT_TRUE(fs::exists(f.card / "kept/b.MP4"));
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].result.kind,
              all_stay ? FileResult::Kind::Copied : FileResult::Kind::Moved);
    EXPECT_EQ(s.files[1].result.kind, FileResult::Kind::Copied);
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(out / "P/Transfer logs")) logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = test::read_file(logs[0]);
    EXPECT_NE(log.find(fmt::format("Day1/{},1,", k.first)), std::string::npos) << log;
    EXPECT_NE(log.find((all_stay ? ",copied," : ",moved,") + (f.card / k.first).string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(",copied," + (f.card / "kept/b.MP4").string()), std::string::npos) << log;
    EXPECT_EQ(log.find(",moved," + (f.card / "kept/b.MP4").string()), std::string::npos) << log;
    if (all_stay) {
      EXPECT_EQ(log.find(",moved,"), std::string::npos) << log;
    }
  }
}

// After a destination's hash lists were deleted, a run that finds its files there (by hashing
// them) lists them again and says so; the logs give each such file the copy's size and the
// checksum its finding rests on.
TEST(Run, FilesFoundInNoListAreListedSaidSoAndLoggedWithTheirChecksums) {
  test::TempDir out;
  Fixture f({out / "P"});
  f.options.log = settings::LogFormat::AscMhl;
  f.options.logs_dir = out / "logs";
  f.add("a.MP4", "a");
  f.add("b.MP4", "bb");
  f.go();
  fs::remove_all(out / "P/ascmhl");
  for (auto& c : f.plan.primary) {
    c.already_there = true;
    c.found_size = c.file->size + 10;  // as a copy that received more than its source
    c.found_xxh64 = copy::xxh64(test::read_file(c.target).data(), c.file->size);
  }
  f.events.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a log of its own
  const IngestSummary s = f.go();
  const auto history = plan::read_history(f.roots[0]);
  EXPECT_EQ(history.size(), 2u);
  const auto lists = hash_lists(out / "P/ascmhl");
  ASSERT_EQ(lists.size(), 1u);
  const std::string said =
      "2 files that no hash list recorded were found here, hashed in place "
      "and listed in " +
      (fs::path("ascmhl") / lists[0]).string() + ".";
  EXPECT_EQ(f.messages(), std::vector<std::string>{said});
  ASSERT_EQ(s.dests[0].warnings.size(), 1u);
  EXPECT_EQ(s.dests[0].warnings[0].second, said);

  const std::string local = newest_log(out / "logs");
  for (const PlannedCopy& c : f.plan.primary) {
    const std::string row =
        fmt::format("Day1/{},{},", c.target.filename().string(), c.file->size + 10);
    EXPECT_NE(local.find(row), std::string::npos) << local;
    EXPECT_NE(local.find(fmt::format(",{:016x},already there,", *c.found_xxh64)), std::string::npos)
        << local;
  }
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[0]));
}

// A move whose file is already on the Primary as the very same file (linked by a move that was
// cut), under a path that the Primary's hash list records for another file (culled since): the
// record is not the file's, so the file goes into no list, keeps its card name, and no record
// carries the other file's checksum; the run says why.
TEST(Run, AFileThereWhosePathIsRecordedForAnotherIsNeverListedOrMoved) {
  test::TempDir out;
  Fixture f({out / "P"});
  f.options.move_files = true;
  f.options.log = settings::LogFormat::AscMhl;
  f.options.logs_dir = out / "logs";
  f.add("a.MP4", "the new clip", true);
  f.plan.primary[0].found_size = 12;
  f.plan.primary[0].found_xxh64 = copy::xxh64("the new clip", 12);
  fs::create_directories(out / "P/Day1");
  ASSERT_EQ(::link((f.card / "a.MP4").c_str(), (out / "P/Day1/a.MP4").c_str()), 0);
  const uint64_t other = copy::xxh64("the culled clip", 15);
  out.write("P/ascmhl/0001_P_2024-05-17_080000Z.mhl",
            fmt::format("<hashlist><hashes><hash><path size=\"15\">Day1/a.MP4</path><xxh64 "
                        "action=\"original\">{:016x}</xxh64></hash></hashes></hashlist>",
                        other));
  const IngestSummary s = f.go();
  EXPECT_TRUE(fs::exists(f.card / "a.MP4"));
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::AlreadyThere);
  EXPECT_NE(s.files[0].xxh64, other);
  const auto said = f.messages();
  EXPECT_NE(std::ranges::find(said,
                              "\"Day1/a.MP4\" is in no new hash list: an earlier hash list "
                              "records other content under its name."),
            said.end())
      << (said.empty() ? "" : said.back());
  EXPECT_EQ(plan::read_history(f.roots[0]).at("Day1/a.MP4").xxh64, other);
  EXPECT_EQ(hash_lists(out / "P/ascmhl").size(), 1u);
  // The log on this computer gives the file its own checksum, never the other's.
  const std::string local = newest_log(out / "logs");
  EXPECT_EQ(local.find(fmt::format("{:016x}", other)), std::string::npos) << local;
  EXPECT_NE(local.find(fmt::format("{:016x}", copy::xxh64("the new clip", 12))), std::string::npos)
      << local;
}

// A move whose file is already on the Primary as another file (a copy an earlier ingest made)
// leaves the card's file where it is, and the run says so; one that is the very same file goes
// once listed, also without a hash list to write.
TEST(Run, AMoveOfFilesAlreadyThereRemovesOnlyTheCardNamesOfTheVeryFilesThere) {
  for (const auto log :
       {std::optional(settings::LogFormat::AscMhl), std::optional(settings::LogFormat::Csv),
        std::optional<settings::LogFormat>()}) {
    SCOPED_TRACE(log ? (*log == settings::LogFormat::Csv ? "CSV" : "ASC MHL") : "no log");
    test::TempDir out;
    Fixture f({out / "P"});
    f.options.move_files = true;
    f.options.log = log;
    f.add("a.MP4", "a", true);
    f.add("b.MP4", "bb", true);
    f.add("c.MP4", "ccc", true);
    out.write("P/Day1/a.MP4", "a");  // a copy
    fs::create_directories(out / "P/Day1");
    ASSERT_EQ(::link((f.card / "b.MP4").c_str(), (out / "P/Day1/b.MP4").c_str()), 0);
    out.write("P/Day1/c.MP4", "ccc");
    // The very same file, but no hash list can hold its name: it stays too.
    const bool lists = log == settings::LogFormat::AscMhl;
    if (lists) {
      f.add("d\x01.MP4", "dddd", true);
      ASSERT_EQ(::link((f.card / "d\x01.MP4").c_str(), (out / "P/Day1/d\x01.MP4").c_str()), 0);
    }
    auto s = f.go();
    EXPECT_TRUE(fs::exists(f.card / "a.MP4"));
    EXPECT_FALSE(fs::exists(f.card / "b.MP4"));
    EXPECT_TRUE(fs::exists(f.card / "c.MP4"));
    EXPECT_EQ(test::read_file(out / "P/Day1/b.MP4"), "bb");
    EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::AlreadyThere);
    EXPECT_EQ(s.files[1].result.kind, FileResult::Kind::Moved);
    EXPECT_EQ(s.files[2].result.kind, FileResult::Kind::AlreadyThere);
    const std::string said =
        "2 files stay on A001: Shuttle already held other copies of them, so they were not "
        "moved.";
    EXPECT_EQ(f.errors_said(said), 1u) << (f.messages().empty() ? "" : f.messages().back());
    if (lists) {
      EXPECT_TRUE(fs::exists(f.card / "d\x01.MP4"));
      EXPECT_EQ(s.files[3].result.kind, FileResult::Kind::AlreadyThere);
      const std::string unlisted =
          "1 file stays on A001 as well as on Shuttle: it was there already, and no hash list "
          "records it.";
      const auto said = f.messages();
      EXPECT_NE(std::ranges::find(said, unlisted), said.end());
    }
  }
}

// A file that cannot be read for its checksum (a folder in its place after planning) is a
// failure and is not moved; the others are moved and listed. Without a paper trail a move
// empties the card at once.
TEST(Run, AMovedFileThatCannotBeHashedFailsAndStays) {
  test::TempDir out;
  Fixture f({out / "P"});
  move_two_files(f);
  fs::remove(f.card / "a.MP4");
  fs::create_directory(f.card / "a.MP4");
  auto s = f.go();
  EXPECT_TRUE(fs::is_directory(f.card / "a.MP4"));
  EXPECT_FALSE(fs::exists(f.roots[0] / "Day1/a.MP4"));
  EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::Failed);
  EXPECT_EQ(s.unreadable.size(), 1u);
  EXPECT_FALSE(fs::exists(f.card / "b.MP4"));
  EXPECT_EQ(s.files[1].result.kind, FileResult::Kind::Moved);
  EXPECT_TRUE(plan::read_history(f.roots[0]).contains("Day1/b.MP4"));

  Fixture bare({out / "Q"});
  bare.options.move_files = true;
  bare.add("c.MP4", "c");
  auto t = bare.go();
  EXPECT_FALSE(fs::exists(bare.card / "c.MP4"));
  EXPECT_EQ(test::read_file(bare.roots[0] / "Day1/c.MP4"), "c");
  EXPECT_EQ(t.files[0].result.kind, FileResult::Kind::Moved);
}

TEST(Run, MoveModeWithABackupCopiesInstead) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.options.move_files = true;
  f.add("a.MP4", "a");
  auto s = f.go();
  EXPECT_FALSE(s.moved);
  EXPECT_TRUE(fs::exists(f.card / "a.MP4"));
  EXPECT_TRUE(fs::exists(f.roots[1] / "Day1/a.MP4"));
}

TEST(Run, MetadataGoesToEachSidecarOnceAndItsAbsenceIsReported) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.add("a.MP4", "a");
  f.plan.shifted[f.plan.primary[0].file->path] =
      std::chrono::local_seconds(std::chrono::seconds(1700000000));
  settings::MetadataTemplate tpl;
  tpl.fields["creator"] = "Ana";
  FakeWriter writer;
  auto s = f.go(tpl, &writer);
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"template a.xmp", "date a.xmp",
                                                    "template a.xmp", "date a.xmp"}));
  EXPECT_EQ(s.dests[0].warnings.size(), 1u);
  EXPECT_NE(f.messages()[0].find("Shifted capture date not written (file is locked)."),
            std::string::npos);

  Fixture without({out / "Q", out / "R"});
  without.add("a.MP4", "a");
  s = without.go(tpl, nullptr);
  ASSERT_EQ(without.messages().size(), 2u);  // one per destination
  EXPECT_EQ(without.messages()[0], run::kNoExifTool);
}

TEST(Run, AFullPrimaryStopsTheTransfer) {
  test::ScratchMount small("tmpfs", "size=256k");
  KORVEL_REQUIRE_MOUNT(small);
  Fixture f({small.path()});
  f.options.log = settings::LogFormat::AscMhl;
  f.add("a.MP4", "fits");
  f.add("b.MP4", big(1 << 20, 'b'));
  f.add("c.MP4", "never tried");
  auto s = f.go();
  EXPECT_EQ(s.dests[0].state, DestState::Full);
  EXPECT_TRUE(s.stopped);
  auto m = f.messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[0], "Shuttle is full. Primary stopped.");
  EXPECT_EQ(m[1], "No destination left. Transfer stopped.");
  EXPECT_FALSE(fs::exists(small.path() / "Day1/b.MP4.part"));
  // The full destination is still mounted: its verified copy is in a hash list.
  EXPECT_TRUE(fs::exists(small.path() / "ascmhl/ascmhl_chain.xml"));
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(small.path()));
}

// A large file whose destination fills while it is copied, then small files that fit (the large
// file's part is gone by then): whether its failure shows at once (sizes) or once its read-back is
// collected, after the small files' batch gave them their final names, the records agree with the
// disk. Each copy under its final name is recorded copied and is in the hash list; a file recorded
// not copied is not there.
TEST(Run, ADestinationThatFillsAtALargeFileRecordsEveryCopyItNamed) {
  for (const auto mode :
       {settings::Verification::Transfer, settings::Verification::SourceAndDestination}) {
    SCOPED_TRACE(static_cast<int>(mode));
    test::ScratchMount small("tmpfs", "size=6m");
    KORVEL_REQUIRE_MOUNT(small);
    Fixture f({small.path()});
    f.options.verification = mode;
    f.options.log = settings::LogFormat::AscMhl;
    f.add("C0001.MP4", big(8 << 20, 'a'));
    f.add("C0002.MP4", big(100 << 10, 'b'));
    f.add("C0003.MP4", big(100 << 10, 'c'));
    auto s = f.go();
    EXPECT_EQ(s.dests[0].state, DestState::Full);
    const auto history = plan::read_history(small.path());
    size_t named = 0;
    for (const FileRecord& r : s.files) {
      const std::string rel = r.target.lexically_relative(small.path()).string();
      if (fs::exists(r.target)) {
        ++named;
        EXPECT_EQ(r.result.kind, FileResult::Kind::Copied) << rel;
        EXPECT_TRUE(history.contains(rel)) << rel;
      } else {
        EXPECT_NE(r.result.kind, FileResult::Kind::Copied) << rel;
      }
    }
    EXPECT_EQ(s.dests[0].copied, named);
    EXPECT_EQ(s.dests[0].copied + s.dests[0].not_copied + s.dests[0].failed.size(), 3u);
    EXPECT_FALSE(fs::exists(small.path() / "Day1/C0001.MP4"));
  }
}

TEST(Run, AnUnreadableFileIsReportedOnOneLineAndTheNextIsCopied) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.add("a.MP4", "a");
  f.add("b.MP4", "b");
  fs::remove(f.card / "a.MP4");
  fs::create_directories(f.card / "a.MP4");  // opens, but every read fails
  auto s = f.go();
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_EQ(f.messages()[0], "Unreadable at 0 B (" + Error::system_text(EISDIR) +
                                 "). Skipped on every destination. No partial file was left "
                                 "behind.");
  EXPECT_EQ(s.unreadable.size(), 1u);
  EXPECT_EQ(test::read_file(f.roots[1] / "Day1/b.MP4"), "b");

  Fixture one({out / "Q"});
  one.add("a.MP4", "a");
  fs::remove(one.card / "a.MP4");
  fs::create_directories(one.card / "a.MP4");
  one.go();
  ASSERT_EQ(one.messages().size(), 1u);
  EXPECT_EQ(one.messages()[0], "Unreadable at 0 B (" + Error::system_text(EISDIR) +
                                   "). Not copied. No partial file was left behind.");
}

TEST(Run, AFileWhoseNameXmlCannotHoldIsCopiedAndSaidToBeMissingFromEachList) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.options.log = settings::LogFormat::AscMhl;
  f.options.logs_dir = out / "logs";
  f.add("C0001.MP4", "listed");
  f.add(
      "C\x01"
      "0002.MP4",
      "not listed");
  auto s = f.go();
  const std::string message =
      "\"Day1/C\\u{1}0002.MP4\" is not in the ASC MHL hash list: its name cannot be written in XML";
  ASSERT_EQ(f.messages(), (std::vector<std::string>{message, message}));
  for (uint32_t d = 0; d < 2; ++d) {
    const fs::path copy = f.roots[d] / "Day1" /
                          "C\x01"
                          "0002.MP4";
    EXPECT_EQ(test::read_file(copy), "not listed");
    EXPECT_EQ(s.dests[d].copied, 2u);
    EXPECT_EQ(s.dests[d].warnings,
              (std::vector<std::pair<fs::path, std::string>>{{copy, message}}));
    EXPECT_EQ(f.all<event::Log>()[d].entry.place, Place::dest_at(d));
  }
  EXPECT_EQ(s.log.size(), 2u);
  EXPECT_TRUE(s.files[2].xxh64);  // copied and verified as any other file
  EXPECT_EQ(s.files[2].result.kind, FileResult::Kind::Copied);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[0]) + test::trail_errors(f.roots[1]));
}

namespace {

// Regular files below `root` (relative paths), the hash-list folder left out.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory() && it->path().filename() == "ascmhl") {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      out.push_back(fs::relative(it->path(), root).string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every file of the card under its final name on `root`/Day1 is a complete copy; no .part is left.
void expect_only_whole_copies(const Fixture& f, const fs::path& root) {
  for (const std::string& rel : files_below(root)) {
    SCOPED_TRACE(rel);
    EXPECT_FALSE(rel.ends_with(".part"));
    const fs::path name = fs::path(rel).filename();
    if (fs::exists(f.card / name)) {
      EXPECT_EQ(test::read_file(root / rel), test::read_file(f.card / name));
    }
  }
}

struct BatchCase {
  settings::Verification mode;
  size_t batch_files;
};

class RunBatch : public ::testing::TestWithParam<BatchCase> {};

std::string numbered(size_t i, size_t size) {
  std::string s(size, '\0');
  for (size_t k = 0; k < size; ++k) s[k] = static_cast<char>((i * 131 + k * 7) & 0xFF);
  return s;
}

// A card of `count` numbered files of `size(i)` bytes and a plan to two drives in a fresh folder.
struct TwoDrives {
  test::TempDir out;
  Fixture f{{out / "P", out / "B"}};
  TwoDrives(settings::Verification mode, size_t count, const std::function<size_t(size_t)>& size) {
    f.options.verification = mode;
    for (size_t i = 0; i < count; ++i) f.add(fmt::format("C{:04}.MP4", i), numbered(i, size(i)));
  }
};

IngestSummary go_batched(Fixture& f, size_t batch_files) {
  run::Options extra;
  extra.batch.files = batch_files;
  return f.go(std::nullopt, nullptr, extra);
}

void expect_lost_once(const Fixture& f, const IngestSummary& s, size_t dest, DestState state) {
  EXPECT_EQ(s.dests[dest].state, state);
  ASSERT_EQ(f.all<event::DestLost>().size(), 1u);
  EXPECT_EQ(f.all<event::DestLost>()[0].dest, dest);
  EXPECT_EQ(f.all<event::DestLost>()[0].reason, state);
}

}  // namespace

// Another program fills the Primary part-way (the run's own estimate of its room cannot see
// that): the copy that no longer fits fails, and the batch names nothing more there.
TEST_P(RunBatch, APrimaryThatFillsMidBatchKeepsOnlyWholeCopiesAndTheBackupGoesOn) {
  const BatchCase c = GetParam();
  test::ScratchMount small("tmpfs", "size=8m");
  KORVEL_REQUIRE_MOUNT(small);
  test::TempDir out;
  Fixture f({small.path(), out / "B"});
  f.options.verification = c.mode;
  f.options.log = settings::LogFormat::AscMhl;
  constexpr size_t count = 30;
  for (size_t i = 0; i < count; ++i) f.add(fmt::format("C{:04}.MP4", i), numbered(i, 100 << 10));
  f.on_event = [&](const IngestEvent& e) {
    // Room for the paper trail stays, not for another copy.
    if (auto* st = std::get_if<event::FileStarted>(&e); st && st->index == 6) {
      // Once the first files are written there (under their final names or still .part files).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      for (size_t k = 0; k < 3; ++k) {
        const fs::path target = small.path() / "Day1" / fmt::format("C{:04}.MP4", k);
        std::error_code ec;
        while (!fs::exists(target) && fs::file_size(copy::part_path(target), ec) != (100 << 10) &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      ASSERT_TRUE(test::fill_leaving_pages(small.path(), 16));
    }
  };
  auto s = go_batched(f, c.batch_files);
  expect_lost_once(f, s, 0, DestState::Full);
  EXPECT_EQ(f.messages()[0], "Shuttle is full. Primary stopped.");
  EXPECT_EQ(s.dests[0].failed.size(), 1u);
  EXPECT_GE(s.dests[0].copied, 1u);
  EXPECT_EQ(s.dests[0].copied + s.dests[0].not_copied + 1, count);
  // What the records call copied is there, whole; nothing else is.
  for (size_t i = 0; i < count; ++i) {
    const FileRecord& rec = s.files[2 * i];
    EXPECT_EQ(fs::exists(rec.target), rec.result.kind == FileResult::Kind::Copied) << rec.target;
  }
  expect_only_whole_copies(f, small.path());
  EXPECT_EQ(s.dests[1].copied, count);
  expect_only_whole_copies(f, f.roots[1]);
  EXPECT_EQ(files_below(f.roots[1]).size(), count);
  // FileDone in file order, each once.
  const auto done = f.all<event::FileDone>();
  ASSERT_EQ(done.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(done[i].index, i);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(small.path()) + test::trail_errors(f.roots[1]));
}

TEST_P(RunBatch, ABackupUnpluggedMidBatchNamesNothingMoreThereAndThePrimaryGoesOn) {
  const BatchCase c = GetParam();
  test::ScratchMount drive("tmpfs", "size=16m");
  KORVEL_REQUIRE_MOUNT(drive);
  test::TempDir out;
  Fixture f({out / "P", drive.path()});
  f.options.verification = c.mode;
  constexpr size_t count = 24;
  for (size_t i = 0; i < count; ++i) f.add(fmt::format("C{:04}.MP4", i), numbered(i, 50 << 10));
  f.on_event = [&](const IngestEvent& e) {
    // Pulled out while file 10 is read: the folder it was mounted on stays behind, empty.
    if (auto* st = std::get_if<event::FileStarted>(&e); st && st->index == 10) {
      ASSERT_EQ(::umount2(drive.path().c_str(), MNT_DETACH), 0);
    }
  };
  auto s = go_batched(f, c.batch_files);
  expect_lost_once(f, s, 1, DestState::Disconnected);
  EXPECT_EQ(f.messages()[0].rfind("Raid disconnected during the write (", 0), 0u)
      << f.messages()[0];
  EXPECT_LE(s.dests[1].copied, 10u);
  // Nothing was written under the folder left behind: not a copy, not a .part.
  EXPECT_TRUE(files_below(drive.path()).empty());
  EXPECT_EQ(s.dests[0].copied, count);
  expect_only_whole_copies(f, f.roots[0]);
  EXPECT_FALSE(s.stopped);
}

TEST_P(RunBatch, ACancelMidBatchFinishesTheFilesAlreadyReadAndLeavesNoPart) {
  const BatchCase c = GetParam();
  constexpr size_t count = 20;
  TwoDrives t(c.mode, count, [](size_t) { return size_t{30} << 10; });
  Fixture& f = t.f;
  f.on_event = [&](const IngestEvent& e) {
    if (auto* st = std::get_if<event::FileStarted>(&e); st && st->index == 7) f.cancel = true;
  };
  auto s = go_batched(f, c.batch_files);
  EXPECT_TRUE(s.cancelled);
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(s.dests[d].copied, 8u);
    EXPECT_EQ(s.dests[d].not_copied, count - 8);
    expect_only_whole_copies(f, f.roots[d]);
    EXPECT_EQ(files_below(f.roots[d]).size(), 8u);
  }
  const auto done = f.all<event::FileDone>();
  ASSERT_EQ(done.size(), 8u);
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].index, i);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RunBatch,
    ::testing::Values(BatchCase{settings::Verification::Transfer, 1000},
                      BatchCase{settings::Verification::Transfer, 4},
                      BatchCase{settings::Verification::SourceAndDestination, 1000},
                      BatchCase{settings::Verification::SourceAndDestination, 4},
                      BatchCase{settings::Verification::Source, 3}),
    [](const ::testing::TestParamInfo<BatchCase>& info) {
      const char* mode = info.param.mode == settings::Verification::Transfer ? "Transfer"
                         : info.param.mode == settings::Verification::Source
                             ? "Source"
                             : "SourceAndDestination";
      return fmt::format("{}_batch{}", mode, info.param.batch_files);
    });

namespace {

// What one run made durable and reported, in the order it happened: the copy engine's durable
// steps, its read-backs and the run's FileDone events.
struct Journal {
  enum class Kind : uint8_t { Step, ReadBack, Done };
  struct Line {
    Kind kind;
    copy::Durable step = copy::Durable::FileFlushed;
    fs::path path;
    size_t index = 0;
    std::vector<Outcome> outcomes;
  };
  std::mutex mu;
  std::vector<Line> lines;

  void add(Line l) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(l));
  }
  // The position of the first line of `kind` (and `step`) about `path`; `npos` when none.
  size_t find(Kind kind, copy::Durable step, const fs::path& path, size_t before) const {
    for (size_t k = 0; k < before && k < lines.size(); ++k) {
      const Line& l = lines[k];
      if (l.kind == kind && (kind != Kind::Step || l.step == step) && l.path == path) return k;
    }
    return std::string::npos;
  }
};

// The same plan with its targets moved from `from` roots to `to` roots.
Plan moved_plan(const Plan& p, const std::vector<fs::path>& to) {
  Plan out = p;
  for (size_t d = 0; d < out.dest_count(); ++d) {
    for (PlannedCopy& c : d == 0 ? out.primary : out.backup) {
      c.target = to[d] / fs::relative(c.target, p.roots[d]);
      c.sidecar = to[d] / fs::relative(c.sidecar, p.roots[d]);
    }
  }
  out.roots = to;
  return out;
}

}  // namespace

// Power cut at every flush boundary of a run of small (batched) and large (streamed) files: at
// each cut, a name that may have reached the device points to data that was flushed (and, with
// read-back, checked) before the name was given, and every file reported copied has a name made
// durable by its folder's flush. The disk as the cut leaves it (the names whose folder flush came
// before the cut, the others as .part files) is then completed by the next incremental ingest.
TEST_P(RunBatch, EveryPowerCutLeavesWholeCopiesAndTheNextIngestCompletesIt) {
  const BatchCase c = GetParam();
  constexpr size_t count = 9;
  TwoDrives t(c.mode, count,
              [](size_t i) { return i % 4 == 2 ? (size_t{4} << 20) + 100 : size_t{20} << 10; });
  Fixture& f = t.f;
  const test::TempDir& out = t.out;
  Journal journal;
  run::Options extra;
  extra.batch.files = c.batch_files;
  extra.hooks.durable = [&](copy::Durable step, const fs::path& p) {
    journal.add({Journal::Kind::Step, step, p, 0, {}});
  };
  extra.hooks.before_read_back = [&](const fs::path& part) {
    journal.add({Journal::Kind::ReadBack, copy::Durable::FileFlushed, part, 0, {}});
  };
  f.on_event = [&](const IngestEvent& e) {
    if (auto* d = std::get_if<event::FileDone>(&e)) {
      journal.add({Journal::Kind::Done, copy::Durable::FileFlushed, {}, d->index, d->outcomes});
    }
  };
  auto s = f.go(std::nullopt, nullptr, extra);
  ASSERT_EQ(s.dests[0].copied + s.dests[1].copied, 2 * count);
  const auto& lines = journal.lines;

  // Where a name became durable: the first flush of its folder after the rename.
  auto durable_at = [&](const fs::path& target) {
    const size_t named = journal.find(Journal::Kind::Step, copy::Durable::Named, target, SIZE_MAX);
    if (named == std::string::npos) return std::string::npos;
    for (size_t k = named + 1; k < lines.size(); ++k) {
      if (lines[k].kind == Journal::Kind::Step && lines[k].step == copy::Durable::FolderFlushed &&
          lines[k].path == target.parent_path()) {
        return k;
      }
    }
    return std::string::npos;
  };
  std::vector<size_t> cuts;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].kind == Journal::Kind::Step && lines[k].step != copy::Durable::Named) {
      cuts.push_back(k + 1);
    }
  }
  cuts.push_back(lines.size());
  for (size_t cut : cuts) {
    SCOPED_TRACE(fmt::format("power cut after step {} of {}", cut, lines.size()));
    for (size_t k = 0; k < cut; ++k) {
      const auto& l = lines[k];
      if (l.kind == Journal::Kind::Step && l.step == copy::Durable::Named) {
        // A name that may be on the device: its data was flushed (and read back) before it.
        const fs::path part = copy::part_path(l.path);
        EXPECT_LT(journal.find(Journal::Kind::Step, copy::Durable::FileFlushed, part, k), k)
            << l.path;
        if (c.mode == settings::Verification::SourceAndDestination) {
          EXPECT_LT(journal.find(Journal::Kind::ReadBack, {}, part, k), k) << l.path;
        }
      }
      if (l.kind == Journal::Kind::Done) {
        for (size_t d = 0; d < 2; ++d) {
          if (l.outcomes[d].kind != Outcome::Kind::Copied) continue;
          EXPECT_LT(durable_at(f.plan.copy(d, l.index).target), k)
              << "reported before its name was durable: " << l.index;
        }
      }
    }
    // The disk as this cut leaves it, and the next incremental ingest on it.
    const std::vector<fs::path> roots{out / fmt::format("cut{}/P", cut),
                                      out / fmt::format("cut{}/B", cut)};
    Plan next = moved_plan(f.plan, roots);
    for (size_t i = 0; i < count; ++i) {
      for (size_t d = 0; d < 2; ++d) {
        PlannedCopy& copy = d == 0 ? next.primary[i] : next.backup[i];
        const PlannedCopy& was = f.plan.copy(d, i);
        fs::create_directories(copy.target.parent_path());
        const size_t at = durable_at(was.target);
        if (at != std::string::npos && at < cut) {
          fs::copy_file(was.file->path, copy.target);
          copy.already_there = true;
        } else if (journal.find(Journal::Kind::Step, copy::Durable::FileFlushed,
                                copy::part_path(was.target), cut) != std::string::npos) {
          std::ofstream(copy::part_path(copy.target)) << "cut short";
        }
      }
    }
    std::atomic<bool> cancel{false};
    auto again = run::run(next, f.options, std::nullopt, nullptr, cancel, [](IngestEvent) {});
    for (size_t d = 0; d < 2; ++d) {
      EXPECT_TRUE(again.dests[d].failed.empty());
      EXPECT_EQ(files_below(roots[d]).size(), count);
      for (size_t i = 0; i < count; ++i) {
        const PlannedCopy& copy = next.copy(d, i);
        EXPECT_EQ(test::read_file(copy.target), test::read_file(copy.file->path)) << copy.target;
      }
    }
  }
}

// --- Copies and trail only where the destination still is -----------------------------------

namespace {

// Every entry below `root`, folders too (relative paths, sorted).
std::vector<std::string> entries_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The log messages of destination `d`.
std::vector<std::string> dest_messages(const Fixture& f, uint32_t d) {
  std::vector<std::string> out;
  for (const auto& l : f.all<event::Log>()) {
    if (l.entry.place == Place::dest_at(d)) out.push_back(l.entry.message);
  }
  return out;
}

size_t copied_records(const IngestSummary& s, uint32_t d) {
  return static_cast<size_t>(std::ranges::count_if(s.files, [&](const FileRecord& r) {
    return r.dest == d && r.result.kind == FileResult::Kind::Copied;
  }));
}

}  // namespace

// The Primary's folder is moved away part-way (small files through the batch, large ones through
// the pipeline): the run never makes it again, the Primary leaves with one message that says what
// happened to it and to its copies, no hash list is written for it (neither where it was nor where
// it went), and the Backup completes with a list the verifier accepts.
TEST_P(RunBatch, APrimaryFolderMovedAwayMidRunIsLostAndNeverMadeAgain) {
  const BatchCase c = GetParam();
  constexpr size_t count = 30;
  TwoDrives t(c.mode, count,
              [](size_t i) { return i % 7 == 6 ? (size_t{5} << 20) : size_t{20} << 10; });
  Fixture& f = t.f;
  f.options.log = settings::LogFormat::AscMhl;
  const fs::path trash = t.out / "P.trash";
  f.on_event = [&](const IngestEvent& e) {
    if (auto* st = std::get_if<event::FileStarted>(&e); st && st->index == 12) {
      fs::rename(f.roots[0], trash);
    }
  };
  auto s = go_batched(f, c.batch_files);
  EXPECT_FALSE(fs::exists(f.roots[0])) << "the Primary's folder was made again";
  expect_lost_once(f, s, 0, DestState::Disconnected);
  EXPECT_EQ(s.dests[0].loss, DestLoss::Removed);
  const auto said = dest_messages(f, 0);
  ASSERT_EQ(said.size(), 1u) << fmt::format("{}", fmt::join(said, "\n"));
  EXPECT_EQ(said[0].rfind("Shuttle is not there any more: its folder was moved or removed during "
                          "the write (",
                          0),
            0u)
      << said[0];
  const size_t on_p = copied_records(s, 0);
  EXPECT_NE(said[0].find(fmt::format("). Primary stopped. Raid continues; re-run the ingest later "
                                     "to complete it. Nothing more is written there: the {} "
                                     "copies made there are in no hash list.",
                                     on_p)),
            std::string::npos)
      << said[0];
  EXPECT_GT(on_p, 0u);
  EXPECT_EQ(s.dests[0].copied, on_p);
  EXPECT_NE(said[0].find(" Unfinished .part files of this run may be left in it."),
            std::string::npos);
  // What went with the folder is what the records call copied, whole (besides the .part files
  // in flight when it went), and nothing more.
  std::vector<std::string> named;
  for (const auto& rel : files_below(trash)) {
    if (rel.ends_with(".part")) continue;
    named.push_back(rel);
    EXPECT_EQ(test::read_file(trash / rel), test::read_file(f.card / fs::path(rel).filename()));
  }
  EXPECT_EQ(named.size(), on_p);
  EXPECT_FALSE(fs::exists(trash / "ascmhl"));
  EXPECT_EQ(s.dests[1].copied, count);
  expect_only_whole_copies(f, f.roots[1]);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[1]));
}

// The Primary's folder is replaced part-way by a new one at the same path on the same drive (moved
// aside and another made in its place as the second file starts): nothing of the run goes into
// the new folder, and one message says the Primary is another folder now; the Backup completes.
TEST(Run, APrimaryFolderReplacedMidRunOnTheSameDriveGetsNothingInTheNewFolder) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.options.log = settings::LogFormat::AscMhl;
  constexpr size_t count = 6;
  for (size_t i = 0; i < count; ++i) f.add(fmt::format("C{:04}.MP4", i), numbered(i, 4000));
  f.on_event = [&](const IngestEvent& e) {
    if (auto* st = std::get_if<event::FileStarted>(&e); st && st->index == 1) {
      fs::rename(f.roots[0], out / "P.old");
      fs::create_directories(f.roots[0]);
    }
  };
  run::Options extra;
  extra.batch.files = 1;  // each file committed on its own, before the next one starts
  auto s = f.go(std::nullopt, nullptr, extra);
  EXPECT_TRUE(fs::is_empty(f.roots[0])) << "written into the new folder";
  expect_lost_once(f, s, 0, DestState::Disconnected);
  const auto said = dest_messages(f, 0);
  ASSERT_EQ(said.size(), 1u) << fmt::format("{}", fmt::join(said, "\n"));
  EXPECT_EQ(said[0].rfind("Shuttle is another folder now: the one the transfer began in was moved "
                          "or replaced during the write",
                          0),
            0u)
      << said[0];
  EXPECT_EQ(s.dests[0].copied, 1u);
  EXPECT_TRUE(fs::exists(out / "P.old/Day1/C0000.MP4"));
  EXPECT_EQ(s.dests[1].copied, count);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[1]));
}

// The Primary's folder is moved away after its last copy, as its paper trail begins (after the
// run's last look at it): the Primary is lost as one moved away mid-copy, with one message and no
// "in no hash list" alarm of a list that failed; nothing is written where it was or where it went,
// and the folders opened afterwards are the Backup's.
TEST(Run, APrimaryMovedAwayAfterItsLastCopyIsLostAndNotOpened) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.options.log = settings::LogFormat::AscMhl;
  for (size_t i = 0; i < 3; ++i) f.add(fmt::format("C{:04}.JPG", i), numbered(i, 5000));
  const fs::path trash = out / "P.trash";
  run::Options extra;
  extra.before_trail = [&] { fs::rename(f.roots[0], trash); };
  auto s = f.go(std::nullopt, nullptr, extra);
  expect_lost_once(f, s, 0, DestState::Disconnected);
  EXPECT_EQ(dest_messages(f, 0),
            std::vector<std::string>{
                "Shuttle is not there any more: its folder was moved or removed while its paper "
                "trail was written. Nothing more is written there: the 3 copies made there are in "
                "no hash list."});
  EXPECT_TRUE(s.dests[0].warnings.empty());
  EXPECT_FALSE(fs::exists(f.roots[0]));
  EXPECT_FALSE(fs::exists(trash / "ascmhl"));
  EXPECT_EQ(s.dests[1].copied, 3u);
  EXPECT_EQ(folders_to_open(s), std::vector<fs::path>{f.roots[1] / "Day1"});
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[1]));
}

// A Primary whose folder goes after its paper trail was written (moved away before the folders
// are opened) has none of its folders opened: the Backup's are.
TEST(Run, APrimaryFolderGoneAfterTheRunIsNotOpened) {
  test::TempDir out;
  Fixture f({out / "P", out / "B"});
  f.add("a.JPG", "photo");
  auto s = f.go();
  ASSERT_EQ(folders_to_open(s), std::vector<fs::path>{f.roots[0] / "Day1"});
  fs::rename(f.roots[0], out / "P.trash");
  EXPECT_EQ(folders_to_open(s), std::vector<fs::path>{f.roots[1] / "Day1"});
}

// A destination whose folder is not there when the run begins (a remembered folder whose drive is
// not connected) is never made: with a Backup the Backup takes every copy; alone, nothing is
// copied and the run says so.
TEST(Run, ADestinationNotThereAtTheStartIsNeverMade) {
  for (const bool with_backup : {true, false}) {
    SCOPED_TRACE(with_backup ? "with a Backup" : "alone");
    test::TempDir out;
    std::vector<fs::path> roots{out / "E/Footage"};
    if (with_backup) roots.push_back(out / "B");
    Fixture f(roots);
    f.options.log = settings::LogFormat::AscMhl;
    f.add("a.MP4", "first");
    f.add("b.JPG", "second");
    fs::remove(f.roots[0]);  // its drive is not mounted: its mount point's folder stays
    auto s = f.go();
    EXPECT_FALSE(fs::exists(f.roots[0]));
    EXPECT_TRUE(fs::is_empty(out / "E"));
    expect_lost_once(f, s, 0, DestState::Disconnected);
    const auto said = dest_messages(f, 0);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], "Shuttle is not there: is its drive connected? Nothing was written to it.");
    EXPECT_EQ(s.dests[0].copied, 0u);
    EXPECT_EQ(s.dests[0].not_copied, 2u);
    if (with_backup) {
      EXPECT_EQ(said.size(), 1u);
      EXPECT_FALSE(s.stopped);
      EXPECT_EQ(s.dests[1].copied, 2u);
      KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[1]));
    } else {
      ASSERT_EQ(said.size(), 2u);
      EXPECT_EQ(said[1], "No destination left. Transfer stopped.");
      EXPECT_TRUE(s.stopped);
    }
  }
}

// Two ingests of two cards into one destination folder at once (two stations on a shared drive),
// each begun before the other names a copy and both writing their paper trail together, with the
// folder's lock and without it (a drive that does not lock): each run's files are in a hash list
// of its own, listed as its transfer, never as the other's in-place files; the two lists have
// numbers of their own and the chain records every generation; no run says a file is in no hash
// list, nothing is left of the writing, and the verifier passes.
TEST(Run, TwoIngestsIntoOneDestinationAtOnceEachListTheirOwnFiles) {
  struct Unlocked {
    ~Unlocked() {
      mhl::locking_enabled = true;
      mhl::number_chosen = nullptr;
    }
  } restore;
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "with the lock" : "without the lock");
    mhl::locking_enabled = locked;
    test::TempDir out;
    const fs::path root = out / "D";
    constexpr size_t count = 12;
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(round);
      std::vector<std::unique_ptr<Fixture>> runs;
      for (const char* card : {"A", "B"}) {
        auto f = std::make_unique<Fixture>(std::vector<fs::path>{root});
        f->options.log = settings::LogFormat::AscMhl;
        for (size_t i = 0; i < count; ++i) {
          f->add(fmt::format("{}{}_{:04}.MP4", card, round, i), numbered(i, 3000 + i));
        }
        runs.push_back(std::move(f));
      }
      std::barrier started(2), trail(2), chosen(2);
      // Without the lock both runs choose their list's number before either takes it.
      if (!locked) {
        mhl::number_chosen = [&](uint32_t) {
          thread_local int seen = -1;
          if (seen != round) chosen.arrive_and_wait();
          seen = round;
        };
      }
      std::vector<IngestSummary> done(2);
      {
        std::vector<std::jthread> threads;
        for (size_t k = 0; k < 2; ++k) {
          Fixture& f = *runs[k];
          f.on_event = [&](const IngestEvent& e) {
            if (std::holds_alternative<event::Started>(e)) started.arrive_and_wait();
          };
          threads.emplace_back([&f, &trail, &done, k] {
            run::Options extra;
            extra.batch.files = 4;
            extra.before_trail = [&] { trail.arrive_and_wait(); };
            done[k] = f.go(std::nullopt, nullptr, extra);
          });
        }
      }
      for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(done[k].dests[0].copied, count);
        EXPECT_EQ(done[k].dests[0].warnings, (std::vector<std::pair<fs::path, std::string>>{}));
        EXPECT_EQ(runs[k]->messages(), std::vector<std::string>{});
      }
      // Every list is one run's transfer of its own card, whole, numbered apart.
      std::set<std::string> lists;
      for (const auto& name : hash_lists(root / "ascmhl")) {
        const std::string text = test::read_file(root / "ascmhl" / name);
        EXPECT_NE(text.find("<process>transfer</process>"), std::string::npos) << name;
        const bool a = text.find(fmt::format("A{}_", round)) != std::string::npos;
        const bool b = text.find(fmt::format("B{}_", round)) != std::string::npos;
        if (a || b) {
          EXPECT_NE(a, b) << name << " lists the other run's files";
        }
        lists.insert(name.substr(0, 4));
      }
      EXPECT_EQ(lists.size(), size_t(2 * (round + 1)));
      const std::string chain = test::read_file(root / "ascmhl" / "ascmhl_chain.xml");
      for (const auto& n : lists) {
        EXPECT_NE(chain.find(fmt::format("sequencenr=\"{}\"", std::stoi(n))), std::string::npos)
            << "the chain misses list " << n;
      }
      for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.ends_with(".mhl") || name == "ascmhl_chain.xml" || name == ".ascmhl.lock")
            << name << " left in the ascmhl folder";
      }
      KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
      EXPECT_EQ(test::mhl_mismatches(root, {root / "Day1"}), "");
    }
  }
}

// The folders to open after a run are those that received photo copies in it, per destination:
// a photo found already there or a clip puts none there; the Primary's are opened while it is
// there, else the Backup's (a Primary moved away part-way, or one that received nothing), and
// none when no destination still there received a photo.
TEST(Run, OnlyFoldersThatReceivedPhotoCopiesAreOpenedAfterwards) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // in Day1 of every destination
    std::vector<bool> on_primary;    // the file is already on the Primary
    std::vector<bool> on_backup;     // the file is already on the Backup
    bool lose_primary;               // the Primary's folder goes after the first file
    bool primary_received, backup_received;
    int opened;  // -1 none, else the destination whose Day1 opens
  };
  const Case cases[] = {
      {"both receive", {"a.JPG", "b.MP4"}, {false, false}, {false, false}, false, true, true, 0},
      {"a clip alone", {"b.MP4"}, {false}, {false}, false, false, false, -1},
      {"the Primary has the photo already",
       {"a.JPG", "b.MP4"},
       {true, false},
       {false, false},
       false,
       false,
       true,
       1},
      {"nothing new anywhere", {"a.JPG"}, {true}, {true}, false, false, false, -1},
      {"the Primary moved away part-way",
       {"a.JPG", "c.JPG", "d.JPG"},
       {false, false, false},
       {false, false, false},
       true,
       true,
       true,
       1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::TempDir out;
    Fixture f({out / "P", out / "B"});
    for (size_t i = 0; i < k.files.size(); ++i) {
      f.add(k.files[i], std::string(3000 + i, static_cast<char>('a' + i)));
      f.plan.primary[i].already_there = k.on_primary[i];
      f.plan.backup[i].already_there = k.on_backup[i];
    }
    f.on_event = [&](const IngestEvent& e) {
      if (auto* d = std::get_if<event::FileDone>(&e); d && d->index == 0 && k.lose_primary) {
        fs::rename(f.roots[0], out / "P.gone");
      }
    };
    run::Options extra;
    extra.batch.files = 1;  // each file committed on its own, before the next one starts
    auto s = f.go(std::nullopt, nullptr, extra);
    ASSERT_EQ(s.dests.size(), 2u);
    EXPECT_EQ(s.dests[0].state, k.lose_primary ? DestState::Disconnected : DestState::Live);
    const auto day1 = [&](size_t d) { return std::set<fs::path>{f.roots[d] / "Day1"}; };
    EXPECT_EQ(s.dests[0].photo_folders, k.primary_received ? day1(0) : std::set<fs::path>{});
    EXPECT_EQ(s.dests[1].photo_folders, k.backup_received ? day1(1) : std::set<fs::path>{});
    const std::vector<fs::path> expected =
        k.opened < 0 ? std::vector<fs::path>{}
                     : std::vector<fs::path>{f.roots[static_cast<size_t>(k.opened)] / "Day1"};
    EXPECT_EQ(folders_to_open(s), expected);
  }
}

// A card and its destination on one ext4 volume, moved by links, and the volume unmounted lazily
// part-way: the source is lost first, and the destination, gone with it, gets nothing more: no
// hash list, no journal, not a folder under the mount point left behind; one message says so.
TEST(Run, AVolumeUnmountedLazilyUnderAMoveGetsNothingWrittenUnderItsMountPoint) {
  test::TempDir out;
  const fs::path point = out / "vol-h75b";
  test::ImageMount vol(test::ImageMount::Kind::Ext4, point, "SHUTTLE", 64);
  KORVEL_REQUIRE_MOUNT(vol);
  Fixture f({point / "M"});
  f.card = point / "CARD";
  f.options.source = f.card;
  f.options.move_files = true;
  f.options.log = settings::LogFormat::AscMhl;
  f.options.dest_names = {"M"};
  constexpr size_t count = 40;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = fmt::format("IMG_{:04}.JPG", i);
    test::write_bytes(f.card / name, 2000 + i);
    camera::SourceFile file;
    file.path = f.card / name;
    file.stem = fs::path(name).stem().string();
    file.ext = "JPG";
    file.size = 2000 + i;
    file.modified = {1700000000, 0};
    file.kind = MediaKind::Jpeg;
    f.plan.primary.push_back(
        {file, f.roots[0] / "Day1" / name, f.roots[0] / "Day1" / (file.stem + ".xmp")});
  }
  f.on_event = [&](const IngestEvent& e) {
    if (auto* st = std::get_if<event::FileStarted>(&e); st && st->index == 15) {
      ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
  };
  auto s = f.go();
  EXPECT_TRUE(s.source_lost);
  // The unfinished file was removed from M before M left: the summary says so, whatever M's
  // state at the end.
  EXPECT_EQ(s.part_removed, std::vector<uint32_t>{0});
  EXPECT_EQ(entries_below(point), std::vector<std::string>{}) << "written under the mount point";
  expect_lost_once(f, s, 0, DestState::Disconnected);
  const auto said = dest_messages(f, 0);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said[0],
            "M disconnected before its paper trail was written. Nothing more is written there: "
            "the 15 copies made there are in no hash list.");
}

// A destination that turns read-only as a copy is being named (the rename refused, the .part it
// leaves cannot be removed) is lost at once: one message says so and that its partial file may be
// there, never "No partial file was left behind"; no other file of it is reported one by one, and
// the Backup completes.
TEST_P(RunBatch, ADestinationTurnedReadOnlyIsLostWithOneMessageAndNoClaimItsPartIsGone) {
  const BatchCase c = GetParam();
  test::TempDir disk, out;
  const fs::path point = out / "P-h75b";
  fs::create_directories(point);
  ASSERT_EQ(::mount(disk.path().c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{point};
  constexpr size_t count = 20;
  Fixture f({point, out / "B"});
  f.options.verification = c.mode;
  f.options.log = settings::LogFormat::AscMhl;
  for (size_t i = 0; i < count; ++i) f.add(fmt::format("C{:04}.MP4", i), numbered(i, 30 << 10));
  run::Options extra;
  extra.batch.files = c.batch_files;
  const fs::path turning = point / "Day1" / "C0007.MP4";
  extra.hooks.before_rename = [&](const fs::path& target) {
    if (target != turning) return;
    ASSERT_EQ(::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0)
        << std::strerror(errno);
  };
  auto s = f.go(std::nullopt, nullptr, extra);
  expect_lost_once(f, s, 0, DestState::Disconnected);
  EXPECT_EQ(s.dests[0].loss, DestLoss::ReadOnly);
  const auto said = dest_messages(f, 0);
  ASSERT_EQ(said.size(), 1u) << fmt::format("{}", fmt::join(said, "\n"));
  EXPECT_EQ(said[0].rfind("Shuttle turned read-only during the write (", 0), 0u) << said[0];
  EXPECT_NE(said[0].find(fmt::format("Nothing more is written there: the {} copies made there "
                                     "are in no hash list.",
                                     s.dests[0].copied)),
            std::string::npos)
      << said[0];
  // Every partial file left there is named, the refused one first, three by name and then how
  // many more (a batch leaves those of its files not yet named too).
  ASSERT_TRUE(fs::exists(copy::part_path(turning)));
  std::vector<std::string> parts{"C0007.MP4.part"};
  std::set<std::string> others;
  for (const auto& e : fs::directory_iterator(point / "Day1")) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".part") && name != parts.front()) others.insert(name);
  }
  parts.insert(parts.end(), others.begin(), others.end());
  const std::string named =
      parts.size() == 1
          ? "Its partial file C0007.MP4.part may still be there."
          : fmt::format("Its partial files {} may still be there.",
                        parts.size() <= 3 ? progress::and_list(parts)
                                          : fmt::format("{}, {}, {} and {} more", parts[0],
                                                        parts[1], parts[2], parts.size() - 3));
  EXPECT_NE(said[0].find(named), std::string::npos) << said[0];
  for (const auto& m : f.messages()) EXPECT_EQ(m.find("No partial file"), std::string::npos) << m;
  EXPECT_EQ(s.dests[0].copied, 7u);
  EXPECT_FALSE(fs::exists(point / "ascmhl"));
  EXPECT_EQ(s.dests[1].copied, count);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(f.roots[1]));
}
