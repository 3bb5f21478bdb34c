#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "engine/ingest/run.hpp"
#include "support/asc_mhl.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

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

  explicit Fixture(std::vector<fs::path> dest_roots) : roots(std::move(dest_roots)) {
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
  extra.hooks.before_read_back = [&](const fs::path& part) {
    // The backup drive is unplugged while the first file is being verified.
    if (part.string().find("/B/") != std::string::npos) fs::remove_all(out / "B" / "root");
  };
  auto s = f.go(std::nullopt, nullptr, extra);
  EXPECT_EQ(s.dests[1].state, DestState::Disconnected);
  ASSERT_EQ(f.all<event::DestLost>().size(), 1u);
  EXPECT_EQ(f.all<event::DestLost>()[0].dest, 1u);
  ASSERT_FALSE(f.messages().empty());
  EXPECT_EQ(f.messages()[0].rfind("Raid disconnected during the write (", 0), 0u)
      << f.messages()[0];
  EXPECT_NE(f.messages()[0].find("). Backup stopped. Shuttle continues; re-run the ingest later "
                                 "to complete it."),
            std::string::npos);
  EXPECT_EQ(f.messages()[0].find('\n'), std::string::npos);
  EXPECT_EQ(s.dests[0].copied, 3u);
  EXPECT_EQ(s.dests[1].not_copied, 2u);
  EXPECT_FALSE(s.stopped);
}

TEST(Run, AChecksumMismatchRemovesTheCopyAndTheDestinationGoesOn) {
  test::TempDir out;
  Fixture f({out / "P"});
  f.options.verification = settings::Verification::SourceAndDestination;
  f.add("a.MP4", "good bytes");
  f.add("b.MP4", "more bytes");
  run::Options extra;
  bool once = false;
  extra.hooks.before_read_back = [&](const fs::path& part) {
    if (once) return;
    once = true;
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
  f.on_event = [&](const IngestEvent& e) {
    if (auto* d = std::get_if<event::FileDone>(&e); d && d->index == 0) fs::remove_all(f.card);
  };
  auto s = f.go();
  EXPECT_TRUE(s.source_lost);
  ASSERT_FALSE(f.messages().empty());
  EXPECT_EQ(f.messages()[0],
            "A001 disconnected while reading. Transfer stopped. The unfinished .part file was "
            "removed from both destinations.");
  EXPECT_EQ(s.dests[0].copied, 1u);
  EXPECT_EQ(s.dests[0].not_copied, 1u);  // file c; file b failed
  EXPECT_EQ(f.all<event::FileDone>().size(), 2u);
}

TEST(Run, MoveModeRenamesAndNeverReplaces) {
  test::TempDir out;
  Fixture f({out / "P"});
  f.options.move_files = true;
  f.options.log = settings::LogFormat::AscMhl;
  f.add("a.MP4", "a");
  f.add("b.MP4", "b");
  out.write("P/Day1/b.MP4", "someone else's b");
  auto s = f.go();
  EXPECT_TRUE(s.moved);
  EXPECT_FALSE(fs::exists(f.card / "a.MP4"));
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/a.MP4"), "a");
  EXPECT_TRUE(fs::exists(f.card / "b.MP4"));
  EXPECT_EQ(test::read_file(f.roots[0] / "Day1/b.MP4"), "someone else's b");
  EXPECT_EQ(s.files[0].result.kind, FileResult::Kind::Moved);
  EXPECT_TRUE(s.files[0].xxh64);
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_EQ(
      f.messages()[0],
      "Not copied (a file with this name is already there). No partial file was left behind.");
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
  f.plan.shifted[f.plan.primary[0].file.path] =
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
