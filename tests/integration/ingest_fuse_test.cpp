// Ingests onto the file systems of camera cards and shuttle drives, mounted through FUSE (exFAT
// through exfat-fuse, FAT through fusefat; neither has RENAME_NOREPLACE nor hard links): verified
// copies to one and two destinations, names up to 255 bytes, the no-replace rule when a file
// appears between the check and the rename, move mode, and setting a damaged hash-list chain and
// a corrupt upload queue aside.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "engine/cloud/upload.hpp"
#include "engine/ingest/copy.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/mhl.hpp"
#include "engine/ingest/move_journal.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/ingest/run.hpp"
#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "support/asc_mhl.hpp"
#include "support/camera_fixture.hpp"
#include "support/disk_fill.hpp"
#include "support/fuse_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ingest::PlannedCopy;
using settings::Verification;
using test::FuseKind;
using test::ScratchFuseMount;

std::string random_bytes(size_t n) {
  std::mt19937 rng(11);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Files in a tree other than folders, relative to `root`.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

camera::SourceFile source_file(const fs::path& p) {
  camera::SourceFile f;
  f.path = p;
  f.stem = p.stem().string();
  f.ext = p.extension().string().substr(p.has_extension() ? 1 : 0);
  f.size = fs::file_size(p);
  f.modified = FileTime{1700000000, 0};
  f.kind = MediaKind::Video;
  return f;
}

PlannedCopy planned(const camera::SourceFile& f, const fs::path& target) {
  return PlannedCopy{f, target, fs::path(target).replace_extension("xmp"), false};
}

// The names of the entries of the folder watched by `watch` (an inotify descriptor opened
// non-blocking) that were opened since the last call.
std::vector<std::string> opened_since(int watch) {
  std::vector<std::string> names;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if ((e->mask & IN_OPEN) && e->len > 0) names.emplace_back(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

int64_t mtime_secs(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mtim.tv_sec;
}

class OnFuse : public ::testing::TestWithParam<FuseKind> {};

TEST_P(OnFuse, RenameNoReplaceRenamesButNeverReplaces) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  const fs::path d = m.path();
  test::touch(d, "a.part", "ours");
  // Nothing opens the name that the rename then replaces: a FUSE file system hears of a close
  // only after close() has returned, and one that still counts a replaced file as open keeps it
  // under a hidden name (".fuse_hidden…") beside the renamed one.
  Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch) << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch.get(), d.c_str(), IN_OPEN), 0) << std::strerror(errno);
  ASSERT_TRUE(files::rename_noreplace(d / "a.part", d / "A.MOV"));
  EXPECT_EQ(opened_since(watch.get()), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(d / "A.MOV"), "ours");

  test::touch(d, "b.part", "new bytes");
  // The same name, and the same name in other letter case (these volumes ignore case).
  for (const char* taken : {"A.MOV", "a.mov"}) {
    SCOPED_TRACE(taken);
    auto r = files::rename_noreplace(d / "b.part", d / taken);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EEXIST) << r.error().text();
    EXPECT_EQ(test::read_file(d / "A.MOV"), "ours");
    EXPECT_EQ(test::read_file(d / "b.part"), "new bytes");
  }
  EXPECT_EQ(files_under(d), (std::vector<std::string>{"A.MOV", "b.part"}));

  // A folder (an upload queue replaced by a folder is set aside like this). fusefat cannot
  // rename a folder over the placeholder folder: that fails and leaves both names as they were.
  test::touch(d, "queue/inside", "x");
  fs::create_directory(d / "taken");
  auto r = files::rename_noreplace(d / "queue", d / "taken");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EEXIST);
  auto moved = files::rename_noreplace(d / "queue", d / "queue.bak");
  if (m.kind() == FuseKind::Fat) {
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, EPERM);
    EXPECT_EQ(test::read_file(d / "queue/inside"), "x");
    EXPECT_FALSE(fs::exists(d / "queue.bak"));
  } else {
    ASSERT_TRUE(moved) << moved.error().text();
    EXPECT_EQ(test::read_file(d / "queue.bak/inside"), "x");
    EXPECT_FALSE(fs::exists(d / "queue"));
  }

  // A missing source leaves no placeholder behind.
  auto missing = files::rename_noreplace(d / "nope", d / "target");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(fs::exists(d / "target"));
}

TEST_P(OnFuse, CopiesLandVerifiedOnOneAndTwoDestinations) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  test::TempDir card;
  const std::string bytes = random_bytes(ingest::copy::chunk_size * 2 + 4321);
  const auto file = source_file(card.write("A001/C0001.MP4", bytes));
  for (size_t dests : {1u, 2u}) {
    SCOPED_TRACE(fmt::format("{} destinations", dests));
    std::vector<PlannedCopy> copies;
    for (size_t d = 0; d < dests; ++d) {
      copies.push_back(planned(file, m.path() / fmt::format("run{}/dest{}/C0001.MP4", dests, d)));
    }
    auto r =
        ingest::copy::copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {});
    ASSERT_TRUE(r.has_value()) << r.error().error.text();
    ASSERT_EQ(r->xxh64, ingest::copy::xxh64(bytes.data(), bytes.size()));
    for (size_t d = 0; d < dests; ++d) {
      ASSERT_TRUE(r->results[d].has_value()) << r->results[d].error().text();
      EXPECT_EQ(test::read_file(copies[d].target), bytes);
      // FAT keeps times in 2 s steps: the planner's identical-file test allows that much.
      EXPECT_LE(std::abs(mtime_secs(copies[d].target) - file.modified.secs), 2);
      EXPECT_EQ(files_under(copies[d].target.parent_path()), std::vector<std::string>{"C0001.MP4"});
    }
  }
}

TEST_P(OnFuse, NamesUpTo255BytesAreCopied) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  test::TempDir card;
  std::vector<std::string> names{std::string(246, 'a') + ".MP4", std::string(251, 'b') + ".MP4"};
  if (m.kind() == FuseKind::ExFat) {  // fusefat writes ASCII names only
    std::string accented;             // 2-byte letters: 255 bytes, 130 characters
    while (accented.size() < 250) accented += "\xC3\xA9";
    names.push_back(accented + "c.MP4");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const auto file = source_file(card.write(name, "clip " + name.substr(0, 1)));
    std::vector<PlannedCopy> copies{planned(file, m.path() / "Clips" / name)};
    auto r =
        ingest::copy::copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {});
    ASSERT_TRUE(r.has_value()) << r.error().error.text();
    ASSERT_TRUE(r->results[0].has_value()) << r->results[0].error().text();
    EXPECT_EQ(test::read_file(copies[0].target), "clip " + name.substr(0, 1));
    EXPECT_FALSE(fs::exists(ingest::copy::part_path(copies[0].target)));
  }
  EXPECT_EQ(files_under(m.path() / "Clips").size(), names.size());
}

TEST_P(OnFuse, AFileThatAppearsAfterTheCheckIsNeverReplaced) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  test::TempDir card;
  const auto file = source_file(card.write("A001.MOV", random_bytes(100000)));
  std::vector<PlannedCopy> copies{planned(file, m.path() / "P/A001.MOV"),
                                  planned(file, m.path() / "B/A001.MOV")};
  ingest::copy::Hooks hooks;
  hooks.before_rename = [&](const fs::path& target) {
    if (target == copies[0].target) test::touch(m.path(), "P/A001.MOV", "another program's file");
  };
  auto r = ingest::copy::copy_file(copies, std::nullopt, Verification::SourceAndDestination, true,
                                   {}, hooks);
  ASSERT_TRUE(r.has_value()) << r.error().error.text();
  ASSERT_FALSE(r->results[0].has_value());
  EXPECT_EQ(r->results[0].error().code, EEXIST) << r->results[0].error().text();
  EXPECT_EQ(r->results[0].error().text(), copies[0].target.string() + " appeared during ingest");
  EXPECT_EQ(test::read_file(copies[0].target), "another program's file");
  EXPECT_EQ(files_under(m.path() / "P"), std::vector<std::string>{"A001.MOV"});
  ASSERT_TRUE(r->results[1].has_value()) << r->results[1].error().text();
  EXPECT_EQ(test::read_file(copies[1].target), test::read_file(file.path));
}

TEST_P(OnFuse, MoveModeMovesOnTheVolumeAndNeverReplaces) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  const fs::path card = m.path() / "DCIM";
  const fs::path root = m.path() / "Ingest";
  fs::create_directories(root);
  ingest::Plan plan;
  plan.roots = {root};
  for (const char* name : {"a.MP4", "b.MP4"}) {
    test::touch(card, name, std::string("clip ") + name);
    test::set_mtime(card / name, 1700000000);
    plan.primary.push_back(planned(source_file(card / name), root / "Day1" / name));
  }
  ingest::RunOptions options;
  options.source = card;
  options.source_name = "CARD";
  options.move_files = true;
  options.log = settings::LogFormat::AscMhl;
  ingest::run::Options extra;
  // b's name is taken by another program after the check, just before the rename: a file it
  // copied there with the time the file had (these volumes give that time as the change time
  // too). Written with the time of its writing, it would be a file named during this ingest, left
  // to another ingest's list or not depending on how the volume's clock steps (10 ms on exFAT,
  // 2 s on FAT) fall around the run's start.
  extra.hooks.before_rename = [&](const fs::path& target) {
    if (target.filename() != "b.MP4") return;
    test::touch(target.parent_path(), "b.MP4", "theirs");
    test::set_mtime(target, 1600000000);
  };
  std::atomic<bool> cancel{false};
  auto s = ingest::run::run(
      plan, options, std::nullopt, nullptr, cancel, [](auto) {}, extra);
  EXPECT_TRUE(s.moved);
  EXPECT_FALSE(fs::exists(card / "a.MP4"));
  EXPECT_EQ(test::read_file(root / "Day1/a.MP4"), "clip a.MP4");
  EXPECT_LE(std::abs(mtime_secs(root / "Day1/a.MP4") - 1700000000), 2) << "a move keeps the time";
  EXPECT_EQ(test::read_file(card / "b.MP4"), "clip b.MP4");
  EXPECT_EQ(test::read_file(root / "Day1/b.MP4"), "theirs");
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].result.kind, ingest::FileResult::Kind::Moved);
  EXPECT_TRUE(s.files[0].xxh64);
  ASSERT_EQ(s.log.size(), 2u);
  EXPECT_EQ(
      s.log[0].message,
      "Not copied (a file with this name is already there). No partial file was left behind.");
  // The other program's file is in no list: it is listed where it lies.
  EXPECT_TRUE(s.log[1].message.starts_with("1 file that no hash list recorded was found here"))
      << s.log[1].message;
  EXPECT_TRUE(fs::exists(root / "ascmhl/ascmhl_chain.xml"));
}

// A move of files of the card folder DCIM to Day1 below the Primary "Shuttle" (the folder
// Ingest of the same mount) with ASC MHL lists, and a plain file in the place of their folder.
// With CSV logs the plain file stands where their folder "Transfer logs" goes.
struct BlockedMove {
  fs::path card;
  fs::path root;
  settings::LogFormat format;
  fs::path obstacle;

  explicit BlockedMove(const fs::path& mount,
                       settings::LogFormat log_format = settings::LogFormat::AscMhl)
      : card(mount / "DCIM"),
        root(mount / "Ingest"),
        format(log_format),
        obstacle(root / (log_format == settings::LogFormat::Csv ? "Transfer logs" : "ascmhl")) {
    test::touch(root, obstacle.filename().string(), "in the way");
  }
  // The move of `names` from `from` (the card DCIM when empty) into `day` below the Primary, or
  // each into the folder of `days` at its place.
  ingest::IngestSummary run(const std::vector<std::string>& names, fs::path from = {},
                            const std::string& day = "Day1",
                            const std::vector<std::string>& days = {}) const {
    if (from.empty()) from = card;
    ingest::Plan plan;
    plan.roots = {root};
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& folder = i < days.size() ? days[i] : day;
      plan.primary.push_back(planned(source_file(from / names[i]), root / folder / names[i]));
    }
    ingest::RunOptions options;
    options.source = from;
    options.source_name = from.filename().string() == "DCIM" ? "CARD" : from.filename().string();
    options.dest_names = {"Shuttle"};
    options.move_files = true;
    options.log = format;
    options.logs_dir = logs_dir;
    std::atomic<bool> cancel{false};
    return ingest::run::run(plan, options, std::nullopt, nullptr, cancel, [](auto) {});
  }
  std::optional<fs::path> logs_dir;  // the log on this computer, none when absent
};

// The rows of the destination's CSV logs whose result is "found", as path and checksum.
std::vector<std::pair<std::string, std::string>> found_rows(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root / "Transfer logs", ec)) {
    std::istringstream lines(test::read_file(e.path()));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string f; std::getline(cells, f, ',');) fields.push_back(f);
      if (fields.size() >= 5 && fields[4] == "found") rows.emplace_back(fields[0], fields[3]);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A card's volume without hard links moves by renaming before the hash list is written: a list
// that then fails (a plain file where its folder goes) is an error of the run, never a success.
TEST_P(OnFuse, AMoveWhoseHashListFailsWithoutLinksIsAnError) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  const BlockedMove move(m.path());
  test::touch(move.card, "a.MP4", "clip a");
  auto s = move.run({"a.MP4"});
  EXPECT_FALSE(fs::exists(move.card / "a.MP4"));
  EXPECT_EQ(test::read_file(move.root / "Day1/a.MP4"), "clip a");
  const std::string said =
      "1 moved file is in no hash list: the list was not written, and Shuttle keeps one name per "
      "file, so it left CARD before it. Remove the cause; the next ingest of any card to Shuttle "
      "lists it.";
  bool error = false;
  for (const auto& e : s.log)
    error = error || (e.severity == ingest::Severity::Error && e.message == said);
  EXPECT_TRUE(error) << (s.log.empty() ? "" : s.log.back().message);
  EXPECT_EQ(s.dests[0].warnings.size(), 2u);  // the list's failure and the files it lacks
}

// The repair of such a move: with the obstacle gone, the next ingest of the card to the same
// Primary lists the moved files (hashed where they lie) in a hash list of its own and says so; a
// partial copy and the sidecar beside a copy are no media, and what a list records is never
// listed again.
TEST_P(OnFuse, TheNextIngestListsMovedFilesThatNoHashListRecords) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  const BlockedMove move(m.path());
  const fs::path& card = move.card;
  const fs::path& root = move.root;
  auto ingest = [&](const std::vector<std::string>& names) { return move.run(names); };
  test::touch(card, "a.MP4", "clip a");
  test::touch(card, "b.MP4", "clip b");
  ingest({"a.MP4", "b.MP4"});
  ASSERT_FALSE(fs::exists(card / "a.MP4"));
  ASSERT_FALSE(fs::exists(root / "ascmhl" / "ascmhl_chain.xml"));
  fs::remove(root / "ascmhl");
  test::touch(root / "Day1", "b.xmp", "<x:xmpmeta/>");  // the sidecar beside b.MP4
  test::touch(root / "Day1", "c.MP4.part", "half a clip");

  test::touch(card, "d.MP4", "clip d");  // shot since
  auto next = ingest({"d.MP4"});
  const std::string said =
      "2 files that no hash list recorded were found here, hashed in place and listed in ";
  size_t told = 0;
  for (const auto& e : next.log) {
    if (e.severity == ingest::Severity::Warning && e.message.starts_with(said)) ++told;
  }
  EXPECT_EQ(told, 1u);
  const auto history = ingest::plan::read_history(root);
  EXPECT_EQ(history.size(), 3u);  // a, b and d; neither the sidecar nor the partial copy
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"a.MP4", "clip a"}, {"b.MP4", "clip b"}, {"d.MP4", "clip d"}}) {
    auto it = history.find("Day1/" + name);
    ASSERT_NE(it, history.end()) << name;
    EXPECT_EQ(it->second.xxh64, ingest::copy::xxh64(bytes.data(), bytes.size())) << name;
  }
  // The found files' list tells that they were hashed in place, not copied.
  size_t in_place = 0;
  for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
    if (e.path().extension() != ".mhl") continue;
    const std::string text = test::read_file(e.path());
    if (text.find("<process>in-place</process>") == std::string::npos) continue;
    ++in_place;
    EXPECT_NE(text.find(">Day1/a.MP4<"), std::string::npos);
    EXPECT_EQ(text.find("d.MP4"), std::string::npos);
  }
  EXPECT_EQ(in_place, 1u);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));

  // Everything is recorded now: the ingest after that finds nothing to list.
  test::touch(card, "e.MP4", "clip e");
  auto after = ingest({"e.MP4"});
  for (const auto& e : after.log) {
    EXPECT_EQ(e.message.find("found here"), std::string::npos) << e.message;
  }
  EXPECT_TRUE(after.dests[0].warnings.empty());
  EXPECT_EQ(ingest::plan::read_history(root).size(), 4u);
}

// Such a move that emptied the card: its journal names the folders the files went into, so the
// next ingest to that Primary lists them whatever it copies (the emptied card, nothing at all;
// another card, into another folder), then removes the journal.
// With CSV logs the files found go into a log of their own, each row marked "found".
TEST_P(OnFuse, TheNextIngestOfAnyCardListsWhatAMoveThatEmptiedItsCardLeftUnlisted) {
  for (const auto format : {settings::LogFormat::AscMhl, settings::LogFormat::Csv}) {
    for (const bool other_card : {false, true}) {
      const bool csv = format == settings::LogFormat::Csv;
      SCOPED_TRACE(fmt::format("{}, {}", csv ? "CSV" : "ASC MHL",
                               other_card ? "another card" : "the emptied card"));
      ScratchFuseMount m(GetParam());
      KORVEL_REQUIRE_MOUNT(m);
      const BlockedMove move(m.path(), format);
      test::touch(move.card, "a.MP4", "clip a");
      test::touch(move.card, "b.MP4", "clip b");
      const auto first = move.run({"a.MP4", "b.MP4"});
      ASSERT_TRUE(fs::is_empty(move.card));
      const std::string said = fmt::format(
          "2 moved files are in no {}: the {} was not written, and Shuttle keeps one name per "
          "file, so they left CARD before it. Remove the cause; the next ingest of any card to "
          "Shuttle lists them.",
          csv ? "transfer log" : "hash list", csv ? "log" : "list");
      ASSERT_FALSE(first.log.empty());
      EXPECT_EQ(first.log.back().message, said);
      EXPECT_EQ(first.log.back().severity, ingest::Severity::Error);
      auto journal = ingest::move_journal::read(move.root);
      ASSERT_TRUE(journal && *journal) << (journal ? "none" : journal.error().text());
      EXPECT_EQ(**journal, std::vector<fs::path>{move.root / "Day1"});
      fs::remove(move.obstacle);

      ingest::IngestSummary next;
      if (other_card) {
        test::touch(m.path() / "CARD2", "c.MP4", "clip c");
        next = move.run({"c.MP4"}, m.path() / "CARD2", "Day2");
      } else {
        next = move.run({});
      }
      size_t told = 0;
      const std::string found =
          fmt::format("2 files that no {} recorded were found here, hashed in place and listed in ",
                      csv ? "transfer log" : "hash list");
      for (const auto& e : next.log) {
        told += e.severity == ingest::Severity::Warning && e.message.starts_with(found) ? 1 : 0;
      }
      EXPECT_EQ(told, 1u);
      EXPECT_EQ(next.dests[0].warnings.size(), 1u);
      auto hex = [](const std::string& bytes) {
        return fmt::format("{:016x}", ingest::copy::xxh64(bytes.data(), bytes.size()));
      };
      if (csv) {
        EXPECT_EQ(found_rows(move.root),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"Day1/a.MP4", hex("clip a")}, {"Day1/b.MP4", hex("clip b")}}));
      } else {
        const auto history = ingest::plan::read_history(move.root);
        EXPECT_EQ(history.size(), other_card ? 3u : 2u);
        for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
                 {"Day1/a.MP4", "clip a"}, {"Day1/b.MP4", "clip b"}}) {
          auto it = history.find(name);
          ASSERT_NE(it, history.end()) << name;
          EXPECT_EQ(fmt::format("{:016x}", it->second.xxh64), hex(bytes)) << name;
        }
        KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(move.root));
      }
      EXPECT_FALSE(fs::exists(ingest::move_journal::path_in(move.root)));

      // Once listed, the files are recorded: a later move to those folders finds nothing.
      test::touch(move.card, "e.MP4", "clip e");
      auto after = move.run({"e.MP4"});
      for (const auto& [path, text] : after.dests[0].warnings) ADD_FAILURE() << text;
      if (csv) {
        EXPECT_EQ(found_rows(move.root).size(), 2u);
      }
    }
  }
}

// Such a move into two folders: its journal names both, and the next ingest of another card into
// a third folder lists the files of each.
TEST_P(OnFuse, AMoveIntoTwoFoldersHasBothListedByTheNextIngestOfAnotherCard) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  const BlockedMove move(m.path());
  test::touch(move.card, "a.MP4", "clip a");
  test::touch(move.card, "b.MP4", "clip b");
  move.run({"a.MP4", "b.MP4"}, {}, "", {"Day1", "Day2"});
  ASSERT_TRUE(fs::is_empty(move.card));
  fs::remove(move.obstacle);
  test::touch(m.path() / "CARD2", "c.MP4", "clip c");
  move.run({"c.MP4"}, m.path() / "CARD2", "Day3");
  const auto history = ingest::plan::read_history(move.root);
  for (const char* name : {"Day1/a.MP4", "Day2/b.MP4", "Day3/c.MP4"}) {
    EXPECT_TRUE(history.contains(name)) << name;
  }
  EXPECT_EQ(history.size(), 3u);
  EXPECT_FALSE(fs::exists(ingest::move_journal::path_in(move.root)));
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(move.root));
}

// Such a move of a file whose name XML cannot hold (U+FFFE, which exFAT takes): the next ingest
// finds it, names it, and records it in the log on this computer as found, with its checksum.
TEST(OnExFat, AFoundFileWhoseNameXmlCannotHoldIsNamedAndInTheLocalLog) {
  ScratchFuseMount m(FuseKind::ExFat);
  KORVEL_REQUIRE_MOUNT(m);
  test::TempDir here;
  BlockedMove move(m.path());
  move.logs_dir = here / "logs";
  const std::string odd = "odd\xEF\xBF\xBE.MP4";
  test::touch(move.card, odd, "clip odd");
  test::touch(move.card, "b.MP4", "clip b");
  move.run({odd, "b.MP4"});
  ASSERT_TRUE(fs::is_empty(move.card));
  fs::remove(move.obstacle);
  fs::remove_all(here / "logs");
  const auto next = move.run({});
  const std::string named = "\"Day1/" + odd +
                            "\" was found here in no hash list: its name cannot be written in XML. "
                            "It was hashed in place and is in the transfer log on this computer.";
  size_t told = 0;
  for (const auto& e : next.log) {
    told += e.severity == ingest::Severity::Warning && e.message == named ? 1 : 0;
  }
  EXPECT_EQ(told, 1u) << (next.log.empty() ? "" : next.log.front().message);
  std::string local;
  for (const auto& e : fs::directory_iterator(here / "logs")) local += test::read_file(e.path());
  const std::string hex = fmt::format("{:016x}", ingest::copy::xxh64("clip odd", 8));
  EXPECT_NE(local.find("Day1/" + odd + ",8,"), std::string::npos) << local;
  EXPECT_NE(local.find("," + hex + ",found,"), std::string::npos) << local;
  EXPECT_TRUE(ingest::plan::read_history(move.root).contains("Day1/b.MP4"));
  EXPECT_FALSE(fs::exists(ingest::move_journal::path_in(move.root)));
}

// A journal that cannot be read is reported by every ingest to that destination, in the words of
// its paper trail (hash lists or CSV logs), and kept as it is; a move that would need it renames
// nothing, and its files stay on the card.
TEST_P(OnFuse, AMoveJournalThatCannotBeReadIsReportedAndKept) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  for (const auto& [format, trail] : {std::pair{settings::LogFormat::AscMhl, "hash list"},
                                      std::pair{settings::LogFormat::Csv, "transfer log"}}) {
    SCOPED_TRACE(trail);
    const fs::path base = m.path() / trail;
    const fs::path card = base / "DCIM";
    const fs::path root = base / "Ingest";
    const std::string damaged = "not a journal at all";
    test::touch(root, ".korvel-move-journal", damaged);
    test::touch(card, "a.MP4", "clip a");
    ingest::Plan plan;
    plan.roots = {root};
    plan.primary.push_back(planned(source_file(card / "a.MP4"), root / "Day1/a.MP4"));
    ingest::RunOptions options;
    options.source = card;
    options.source_name = "CARD";
    options.move_files = true;
    options.log = format;
    std::atomic<bool> cancel{false};
    auto s = ingest::run::run(plan, options, std::nullopt, nullptr, cancel, [](auto) {});
    EXPECT_EQ(test::read_file(card / "a.MP4"), "clip a");
    EXPECT_FALSE(fs::exists(root / "Day1/a.MP4"));
    ASSERT_EQ(s.dests[0].failed.size(), 1u);
    const std::string unreadable =
        (root / ".korvel-move-journal").string() + " cannot be read: not a move journal";
    EXPECT_EQ(s.dests[0].failed[0].second, "the move's journal could not be written (" +
                                               unreadable + "); the file stays on the card");
    ASSERT_EQ(s.dests[0].warnings.size(), 1u);
    EXPECT_EQ(s.dests[0].warnings[0].second,
              unreadable + ". It was kept: an interrupted move may have left files here that no " +
                  trail + " records; check the folders it names, then remove it.");
    EXPECT_EQ(test::read_file(root / ".korvel-move-journal"), damaged);
  }
}

TEST_P(OnFuse, DamagedChainAndCorruptUploadQueueAreSetAside) {
  ScratchFuseMount m(GetParam());
  KORVEL_REQUIRE_MOUNT(m);
  const std::string damaged = "<ascmhldirectory>\n  <hashlist sequencenr=\"3\">trunc";
  test::touch(m.path(), "ascmhl/ascmhl_chain.xml", damaged);
  test::touch(m.path(), "ascmhl/ascmhl_chain.xml.bak", "an older backup");
  const std::vector<ingest::mhl::Entry> entries{
      {"Day1/C0001.MP4", {1741960000, 0}, 5, 0x0123456789abcdefULL}};
  auto w = ingest::mhl::write_list(m.path(), entries, ingest::mhl::Now::current());
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_TRUE(w->chain_backup);
  EXPECT_EQ(w->chain_backup->filename(), "ascmhl_chain.xml.1.bak");
  EXPECT_EQ(test::read_file(*w->chain_backup), damaged);
  EXPECT_EQ(test::read_file(m.path() / "ascmhl/ascmhl_chain.xml.bak"), "an older backup");
  EXPECT_NE(test::read_file(m.path() / "ascmhl/ascmhl_chain.xml").find("sequencenr=\"4\""),
            std::string::npos);

  const fs::path queue = m.path() / "config/uploads.json";
  test::touch(queue.parent_path(), "uploads.json", "[{\"size\": ");
  auto loaded = cloud::upload::load(queue);
  ASSERT_TRUE(loaded.notice);
  EXPECT_NE(loaded.notice->find("It was set aside as"), std::string::npos) << *loaded.notice;
  EXPECT_EQ(test::read_file(m.path() / "config/uploads.json.bak"), "[{\"size\": ");
  EXPECT_FALSE(fs::exists(queue));
}

INSTANTIATE_TEST_SUITE_P(Volumes, OnFuse, ::testing::Values(FuseKind::ExFat, FuseKind::Fat),
                         [](const auto& info) {
                           return std::string(test::fuse_kind_name(info.param));
                         });

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// An exFAT volume with 1 MiB clusters and about 99 MB free takes 150 clips of 100 KB as 150 MiB:
// the space check counts the clusters and refuses it; run anyway (the room changed since), the
// run stops copying to it while the rest still holds its paper trail, so every copy it made is in
// a hash list the verifier accepts.
TEST(OnExFat, LargeClustersAreCountedAndEveryCopyMadeIsInAHashList) {
  ScratchFuseMount m(FuseKind::ExFat, {.size = 160ull << 20, .label = "P75B", .cluster = "1M"});
  KORVEL_REQUIRE_MOUNT(m);
  ASSERT_EQ(ingest::progress::allocation_unit(m.path()), 1u << 20);
  test::TempDir dir;
  const fs::path card = dir / "CARD", root = m.path() / "P";
  fs::create_directories(root);
  const auto free_now = [&] { return *ingest::progress::free_space(m.path(), {}); };
  test::write_bytes(m.path() / "filler", free_now() - 99'000'000);
  ingest::Plan plan;
  plan.roots = {root};
  for (int i = 0; i < 150; ++i) {
    const std::string name = fmt::format("C{:04}.MP4", i);
    test::write_bytes(card / name, 100'000);
    test::set_mtime(card / name, 1700000000);
    plan.primary.push_back(planned(source_file(card / name), root / "Day1" / name));
  }

  ingest::ui::PrepareInput in;
  in.source = card;
  in.source_token = "CARD";
  in.primary = root;
  in.volume_roots = std::vector<fs::path>{};
  auto prepared = ingest::ui::prepare(in);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_GE(prepared.error().space->bytes, 150ull << 20) << prepared.error().text;

  ingest::RunOptions options;
  options.source = card;
  options.source_name = "CARD";
  options.dest_names = {"P"};
  options.log = settings::LogFormat::AscMhl;
  options.verification = Verification::SourceAndDestination;
  std::atomic<bool> cancel{false};
  std::vector<std::string> said;
  auto s =
      ingest::run::run(plan, options, std::nullopt, nullptr, cancel, [&](ingest::IngestEvent e) {
        if (auto* l = std::get_if<ingest::event::Log>(&e)) said.push_back(l->entry.message);
      });
  EXPECT_EQ(s.dests[0].state, ingest::DestState::Full);
  EXPECT_TRUE(s.stopped);
  EXPECT_GT(s.dests[0].copied, 0u);
  EXPECT_LT(s.dests[0].copied, 99u);
  EXPECT_EQ(s.dests[0].unlisted, 0u);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said[0], "P is full. Primary stopped.");
  for (const auto& msg : said) EXPECT_EQ(msg.find("hash list"), std::string::npos) << msg;
  const auto listed = ingest::plan::read_history(root);
  EXPECT_EQ(listed.size(), s.dests[0].copied);
  size_t copies = 0;
  for (const auto& e : fs::directory_iterator(root / "Day1")) {
    ++copies;
    EXPECT_TRUE(listed.contains("Day1/" + e.path().filename().string())) << e.path();
  }
  EXPECT_EQ(copies, s.dests[0].copied);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
}

}  // namespace
}  // namespace korvel
