#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <date/tz.h>
#include <fmt/format.h>

#include "engine/ingest/move_journal.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/ingest/trail.hpp"
#include "engine/util/xxh64.hpp"
#include "support/asc_mhl.hpp"
#include "support/disk_fill.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

mhl::Now fixed_now() {
  auto t = date::sys_days(date::year(2025) / 3 / 14) + hours(14) + minutes(5) + seconds(9);
  return {floor<microseconds>(t), date::locate_zone("Europe/Berlin")};
}

FileRecord record(uint32_t dest, const fs::path& root, const std::string& rel, FileResult result,
                  std::optional<uint64_t> hash) {
  FileRecord r;
  r.dest = dest;
  r.target = root / rel;
  r.source = fs::path("/media/A001") / rel;
  r.size = 5;
  r.modified = {1741960000, 0};
  r.result = std::move(result);
  // A file already there carries the checksum the plan found it by; a copy, the one it made.
  (r.result.kind == FileResult::Kind::AlreadyThere ? r.found_xxh64 : r.xxh64) = hash;
  return r;
}

// The options of a run from the card "A001" with the trail in `format`, and with the transfer log
// on this computer in `logs_dir` when one is given.
RunOptions options(settings::LogFormat format, std::optional<fs::path> logs_dir = std::nullopt) {
  RunOptions o;
  o.source_name = "A001";
  o.log = format;
  o.logs_dir = std::move(logs_dir);
  return o;
}

void age(const fs::path& p, int days) {
  struct timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = ::time(nullptr) - days * 86400L;
  tv[0].tv_usec = tv[1].tv_usec = 0;
  ::utimes(p.c_str(), tv);
}

}  // namespace

TEST(TrailText, CsvFieldsSafeNamesAndBytes) {
  EXPECT_EQ(trail::csv_field("plain; text"), "plain; text");
  EXPECT_EQ(trail::csv_field(" lead"), " lead");
  EXPECT_EQ(trail::csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(trail::csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(trail::csv_field("two\nlines\r"), "\"two\nlines\r\"");
  EXPECT_EQ(trail::safe("A001/B:2"), "A001_B_2");
  EXPECT_EQ(trail::safe(" . . "), "source");
  EXPECT_EQ(trail::safe("Café ٣ Ω*"), "Café ٣ Ω_");
  EXPECT_EQ(trail::safe("..Card.."), "Card");
  EXPECT_EQ(trail::result_word({FileResult::Kind::Failed, "disk, gone"}), "failed: disk, gone");
  EXPECT_EQ(trail::csv_name(fixed_now(), "A001"), "2025-03-14_150509 A001.csv");
}

TEST(Trail, ListsForLiveAndFullDestinationsNoneForADisconnectedOne) {
  test::TempDir dir;
  std::vector<fs::path> roots{dir / "Primary", dir / "Backup", dir / "Third"};
  for (const auto& root : roots) fs::create_directories(root);
  IngestSummary s;
  s.dests.resize(3);
  s.dests[1].state = DestState::Full;
  s.dests[2].state = DestState::Disconnected;
  for (uint32_t d = 0; d < 3; ++d) {
    s.files.push_back(record(d, roots[d], "A/one.mov", {FileResult::Kind::Copied, ""}, 1));
    s.files.push_back(record(d, roots[d], "A/two.mov", {FileResult::Kind::Failed, "x"}, {}));
  }
  RunOptions o = options(settings::LogFormat::AscMhl, dir / "logs");
  auto problems = trail::write_at(s, roots, o, fixed_now());
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(fs::exists(roots[0] / "ascmhl/ascmhl_chain.xml"));
  EXPECT_TRUE(fs::exists(roots[1] / "ascmhl/ascmhl_chain.xml"));  // full, but still mounted
  EXPECT_FALSE(fs::exists(roots[2] / "ascmhl"));
  EXPECT_FALSE(fs::exists(roots[0] / "Transfer logs"));
  std::string list = test::read_file(roots[0] / "ascmhl" / "0001_Primary_2025-03-14_140509Z.mhl");
  EXPECT_NE(list.find(">A/one.mov</path>"), std::string::npos);
  EXPECT_EQ(list.find("two.mov"), std::string::npos);  // failed files are not in the list
  // The local log has every destination's rows, the disconnected one's too.
  std::string local = test::read_file(dir / "logs/2025-03-14_150509 A001.csv");
  EXPECT_EQ(local.substr(0, local.find('\n')),
            "destination,path,size,modified,xxh64,result,source");
  EXPECT_NE(local.find(roots[2].string() + ",A/one.mov,5,"), std::string::npos);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(roots[0]) + test::trail_errors(roots[1]));
}

TEST(Trail, AlreadyThereCopiesUnknownToTheHistoryAreHashedIntoTheList) {
  test::TempDir dir;
  auto root = dir / "Primary";
  dir.write("Primary/A/old.mov", "hello");
  IngestSummary s;
  s.dests.resize(1);
  s.files.push_back(record(0, root, "A/old.mov", {FileResult::Kind::AlreadyThere, ""}, {}));
  RunOptions o;
  o.log = settings::LogFormat::AscMhl;
  // Listed, and said so.
  EXPECT_EQ(trail::write_at(s, {root}, o, fixed_now()),
            (std::vector<trail::Problem>{
                {Place::dest_at(0),
                 "1 file that no hash list recorded was found here, hashed in place and listed in "
                 "ascmhl/0001_Primary_2025-03-14_140509Z.mhl.",
                 std::nullopt}}));
  auto first = test::read_file(root / "ascmhl/0001_Primary_2025-03-14_140509Z.mhl");
  // XXH64("hello") with seed 0.
  EXPECT_NE(first.find(">A/old.mov</path>"), std::string::npos);
  EXPECT_NE(first.find(">26c7827d889f6da3</xxh64>"), std::string::npos) << first;
  // A second run finds it in the history and writes no further list for it.
  auto later = fixed_now();
  later.utc += seconds(60);
  ASSERT_TRUE(trail::write_at(s, {root}, o, later).empty());
  EXPECT_FALSE(fs::exists(root / "ascmhl/0002_Primary_2025-03-14_140609Z.mhl"));
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
}

// With CSV logs, the folders a move's journal names are looked into by the next ingest (here one
// with nothing to log): a file that a transfer log names, whatever its name holds (comma, quote,
// line feed), is recorded; the others go into a log of their own, marked found, and the journal
// goes.
TEST(Trail, WithCsvLogsTheJournalsFoldersGetALogOfTheFilesNoLogNames) {
  test::TempDir dir;
  const fs::path root = dir / "Primary";
  const std::vector<std::string> logged{"Day1/a,b \"q\".MOV", "Day1/line\nfeed.MOV"};
  IngestSummary earlier;
  earlier.dests.resize(1);
  for (const auto& rel : logged) {
    dir.write("Primary/" + rel, rel);
    earlier.files.push_back(record(0, root, rel, {FileResult::Kind::Moved, ""}, 1));
    earlier.files.back().size = rel.size();  // as the log records the file there
  }
  ASSERT_TRUE(trail::write_csv(root / "Transfer logs/earlier.csv", earlier.files, {root}, false));
  dir.write("Primary/Day1/new.MOV", "new");
  ASSERT_TRUE(move_journal::add(root, {root / "Day1"}));

  IngestSummary s;
  s.dests.resize(1);
  const RunOptions o = options(settings::LogFormat::Csv);
  const auto problems = trail::write_at(s, {root}, o, fixed_now());
  ASSERT_EQ(problems.size(), 1u);
  const std::string log = "Transfer logs/" + trail::csv_name(fixed_now(), "A001 found");
  EXPECT_EQ(problems[0].text,
            "1 file that no transfer log recorded was found here, hashed in "
            "place and listed in " +
                log + ".");
  const std::string text = test::read_file(root / log);
  EXPECT_EQ(text.substr(0, text.find('\n')), "path,size,modified,xxh64,result,source");
  EXPECT_NE(text.find(fmt::format("\nDay1/new.MOV,3,"), 0), std::string::npos) << text;
  EXPECT_NE(text.find(fmt::format(",{:016x},found,\n", hash::xxh64("new", 3))), std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_FALSE(fs::exists(move_journal::path_in(root)));
}

// The journal of a move is closed only once every file of its folders is recorded. A failed move
// whose file is at its new name anyway (the rename went through, then the flush and the take-back
// failed) has a record, but one that records no copy: the file is found and listed, in either
// trail, and then the journal goes.
TEST(Trail, AFailedRecordsFileInAJournaledFolderIsFoundAndListed) {
  for (const auto format : {settings::LogFormat::AscMhl, settings::LogFormat::Csv}) {
    const bool csv = format == settings::LogFormat::Csv;
    SCOPED_TRACE(csv ? "CSV" : "ASC MHL");
    test::TempDir dir;
    const fs::path root = dir / "Primary";
    dir.write("Primary/Day1/a.MOV", "moved anyway");
    dir.write("Primary/Day1/b.MOV", "copied");
    ASSERT_TRUE(move_journal::add(root, {root / "Day1"}));
    IngestSummary s;
    s.dests.resize(1);
    s.files.push_back(record(0, root, "Day1/a.MOV", {FileResult::Kind::Failed, "flush"}, {}));
    s.files.push_back(
        record(0, root, "Day1/b.MOV", {FileResult::Kind::Moved, ""}, hash::xxh64("copied", 6)));
    const RunOptions o = options(format);
    const auto problems = trail::write_at(s, {root}, o, fixed_now());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].text.starts_with(fmt::format(
        "1 file that no {} recorded was found here", csv ? "transfer log" : "hash list")))
        << problems[0].text;
    const std::string hex = fmt::format("{:016x}", hash::xxh64("moved anyway", 12));
    if (csv) {
      const std::string found =
          test::read_file(root / "Transfer logs" / trail::csv_name(fixed_now(), "A001 found"));
      EXPECT_NE(found.find("\nDay1/a.MOV,12,"), std::string::npos) << found;
      EXPECT_NE(found.find("," + hex + ",found,"), std::string::npos) << found;
    } else {
      const auto history = plan::read_history(root);
      ASSERT_TRUE(history.contains("Day1/a.MOV"));
      EXPECT_EQ(fmt::format("{:016x}", history.at("Day1/a.MOV").xxh64), hex);
      KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
    }
    EXPECT_FALSE(fs::exists(move_journal::path_in(root)));
  }
}

// A file in a journaled folder whose path the trail records only for another file (another size:
// the first copy culled, another put under its name by hand) is named and goes into no new list
// or log, in either trail, and the journal stays; the other files there are recorded.
TEST(Trail, AJournaledFileWhosePathIsRecordedForAnotherIsNamedAndKeepsTheJournal) {
  for (const auto format : {settings::LogFormat::AscMhl, settings::LogFormat::Csv}) {
    const bool csv = format == settings::LogFormat::Csv;
    SCOPED_TRACE(csv ? "CSV" : "ASC MHL");
    test::TempDir dir;
    const fs::path root = dir / "Primary";
    fs::create_directories(root);
    const uint64_t culled = hash::xxh64("the culled clip", 15);
    if (csv) {
      dir.write("Primary/Transfer logs/old.csv",
                fmt::format("path,size,modified,xxh64,result,source\n"
                            "Day1/a.MOV,15,2025-03-01 10:00:00,{:016x},copied,/media/A/a.MOV\n",
                            culled));
    } else {
      ASSERT_TRUE(mhl::write_list(root, {{"Day1/a.MOV", {}, 15, culled}}, fixed_now()));
    }
    dir.write("Primary/Day1/a.MOV", "another clip");
    dir.write("Primary/Day1/b.MOV", "moved anyway");
    ASSERT_TRUE(move_journal::add(root, {root / "Day1"}));
    IngestSummary s;
    s.dests.resize(1);
    auto later = fixed_now();
    later.utc += minutes(1);
    const auto problems = trail::write_at(s, {root}, options(format), later);
    const std::string trail = csv ? "transfer log" : "hash list";
    std::vector<std::string> said;
    for (const auto& p : problems) said.push_back(p.text);
    EXPECT_NE(std::ranges::find(said, fmt::format("\"Day1/a.MOV\" is in no new {}: an earlier {} "
                                                  "records other content under its name.",
                                                  trail, trail)),
              said.end())
        << (said.empty() ? "" : said.back());
    EXPECT_TRUE(fs::exists(move_journal::path_in(root)));
    if (csv) {
      std::map<std::string, std::set<uint64_t>> rows;
      for (const auto& r : plan::read_logged(root)) rows[r.path].insert(r.size);
      EXPECT_EQ(rows["Day1/a.MOV"], std::set<uint64_t>{15});
      EXPECT_EQ(rows["Day1/b.MOV"], std::set<uint64_t>{12});
    } else {
      const auto history = plan::read_history(root);
      EXPECT_EQ(history.at("Day1/a.MOV").xxh64, culled);
      EXPECT_TRUE(history.contains("Day1/b.MOV"));
    }
  }
}

// A journal that is not whole or names a folder outside the destination (a name without its
// terminator, "../x", an absolute path) is reported as unreadable by the ingest, in either trail,
// and kept as it is: its folders are never walked, and never forgotten.
TEST(Trail, AJournalCutShortOrNamingAFolderOutsideIsReportedAndKept) {
  const std::string header = "Korvel move journal 1\n";
  const std::vector<std::pair<std::string, std::string>> cases{
      {header + "Day1" + std::string(1, '\0') + "Day2", "it ends in the middle of a folder's name"},
      {header + "../x" + std::string(1, '\0'), "it names a folder outside the destination"},
      {header + "Day1" + std::string(1, '\0') + "/tmp" + std::string(1, '\0'),
       "it names a folder outside the destination"},
  };
  for (const auto format : {settings::LogFormat::AscMhl, settings::LogFormat::Csv}) {
    for (const auto& [bytes, why] : cases) {
      SCOPED_TRACE(why);
      test::TempDir dir;
      const fs::path root = dir / "Primary";
      dir.write("Primary/.korvel-move-journal", bytes);
      dir.write("Primary/Day1/a.MOV", "a");
      IngestSummary s;
      s.dests.resize(1);
      const RunOptions o = options(format);
      const auto problems = trail::write_at(s, {root}, o, fixed_now());
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].text.substr(0, problems[0].text.find(". It was kept")),
                (root / ".korvel-move-journal").string() + " cannot be read: " + why);
      EXPECT_EQ(test::read_file(root / ".korvel-move-journal"), bytes);
      EXPECT_TRUE(plan::read_history(root).empty());
    }
  }
}

// A file found in place whose name XML cannot hold (U+FFFE, which exFAT accepts) goes into no
// hash list: it is named in a warning and is in the transfer log on this computer as found, with
// its checksum. Without that log it is in no record, and the journal stays.
TEST(Trail, AFoundFileWhoseNameXmlCannotHoldIsNamedAndInTheLocalLog) {
  for (const bool local : {true, false}) {
    SCOPED_TRACE(local ? "with the log on this computer" : "without");
    test::TempDir dir;
    const fs::path root = dir / "Primary";
    const std::string odd = "Day1/odd\xEF\xBF\xBE.MOV";
    dir.write("Primary/" + odd, "odd bytes");
    dir.write("Primary/Day1/fine.MOV", "fine");
    ASSERT_TRUE(move_journal::add(root, {root / "Day1"}));
    IngestSummary s;
    s.dests.resize(1);
    const RunOptions o =
        options(settings::LogFormat::AscMhl, local ? std::optional(dir / "logs") : std::nullopt);
    const auto problems = trail::write_at(s, {root}, o, fixed_now());
    ASSERT_EQ(problems.size(), 2u);
    const std::string named = "\"" + odd +
                              "\" was found here in no hash list: its name cannot "
                              "be written in XML";
    EXPECT_TRUE(problems[0].text.starts_with(named)) << problems[0].text;
    EXPECT_TRUE(problems[1].text.starts_with("1 file that no hash list recorded was found here"))
        << problems[1].text;
    EXPECT_TRUE(plan::read_history(root).contains("Day1/fine.MOV"));
    EXPECT_EQ(fs::exists(move_journal::path_in(root)), !local);
    if (local) {
      const std::string log = test::read_file(dir / "logs" / trail::csv_name(fixed_now(), "A001"));
      EXPECT_NE(log.find(fmt::format("{},{},9,", trail::csv_field(root.string()), odd)),
                std::string::npos)
          << log;
      EXPECT_NE(log.find(fmt::format(",{:016x},found,", hash::xxh64("odd bytes", 9))),
                std::string::npos)
          << log;
    }
  }
}

// The files a destination holds in the folders an ingest writes into that no hash list records:
// for copies straight in the root (everything below it is walked, but not its own paper trail)
// and for copies in one folder (its neighbours are not walked).
TEST(Trail, FilesNoHashListRecordsAreFoundInTheIngestsFoldersOnly) {
  struct Case {
    std::string folder;  // of this ingest's copy, below the root
    std::vector<std::string> found;
    std::vector<std::string> also = {};  // folders a move's journal names
  };
  const std::vector<Case> cases{
      {"", {"Day1/a.MOV", "Day1/old.MOV", "Day2/x.MOV", "Sub/deep.MOV", "lone.xmp", "old.MOV"}},
      {"Day1", {"Day1/old.MOV"}},
      {"Day1", {"Day1/old.MOV", "Day2/x.MOV"}, {"Day2", "Gone"}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path root = dir / "Primary";
    const std::string at = c.folder.empty() ? "" : c.folder + "/";
    for (const char* name :
         {"a.MOV", "a.xmp", "old.MOV", "lone.xmp", "b.MOV.part", ".DS_Store", "Sub/deep.MOV",
          "Transfer logs/x.csv", "listed.MOV", "Day1/old.MOV", "Day1/a.MOV", "Day1/a.xmp",
          "Day2/x.MOV", ".korvel-move-journal", ".korvel-move-journal.tmp"}) {
      dir.write("Primary/" + std::string(name), name);
    }
    const std::string listed = "listed.MOV";
    ASSERT_TRUE(mhl::write_list(
        root, {{listed, {}, listed.size(), hash::xxh64(listed.data(), listed.size())}},
        fixed_now()));
    const std::vector<FileRecord> records{
        record(0, root, at + "a.MOV", {FileResult::Kind::Copied, ""}, 1)};
    std::vector<fs::path> also;
    for (const auto& f : c.also) also.push_back(root / f);
    auto found = trail::unrecorded_files(records, root, also);
    std::vector<std::string> paths;
    for (const auto& e : found.entries) {
      paths.push_back(e.path);
      EXPECT_EQ(e.xxh64, hash::xxh64(e.path.data(), e.path.size())) << e.path;  // its bytes
      EXPECT_EQ(e.size, e.path.size()) << e.path;
    }
    EXPECT_EQ(paths, c.found) << "copies in '" << c.folder << "'";
    EXPECT_TRUE(found.unreadable.empty());
  }
}

TEST(Trail, NamesXmlCannotHoldAreLoggedInCsvAndLeftOutOfTheListOnEveryDestination) {
  test::TempDir dir;
  std::vector<fs::path> roots{dir / "Primary", dir / "Backup"};
  for (const auto& root : roots) fs::create_directories(root);
  const std::vector<std::pair<std::string, std::string>> unlisted = {
      {"A/bell\x01.mov", "\"A/bell\\u{1}.mov\""},
      {"A/latin1 \xFC.mov", "\"A/latin1 \xEF\xBF\xBD.mov\""},
  };
  // Tabs and line breaks XML holds as character references: these are listed.
  const std::vector<std::string> listed = {"A/Icon\r", "A/fine.mov", "A/two\nlines\t.mov"};
  IngestSummary s;
  s.dests.resize(2);
  for (uint32_t d = 0; d < 2; ++d) {
    for (const auto& name : listed)
      s.files.push_back(record(d, roots[d], name, {FileResult::Kind::Copied, ""}, 1));
    for (const auto& [name, shown] : unlisted) {
      s.files.push_back(record(d, roots[d], name, {FileResult::Kind::Copied, ""}, 2));
    }
  }
  // On the Backup, an earlier copy that no list knows yet: left out without a word, since this
  // ingest did not write it.
  dir.write("Backup/A/old\x02.mov", "old");
  s.files.push_back(record(1, roots[1], "A/old\x02.mov", {FileResult::Kind::AlreadyThere, ""}, {}));
  RunOptions o = options(settings::LogFormat::AscMhl, dir / "logs");
  auto problems = trail::write_at(s, roots, o, fixed_now());

  std::vector<trail::Problem> expected;
  for (uint32_t d = 0; d < 2; ++d) {
    for (const auto& [name, shown] : unlisted) {
      expected.push_back({Place::dest_at(d),
                          shown + " is not in the ASC MHL hash list: its name cannot be written "
                                  "in XML",
                          roots[d] / name, true});
    }
  }
  EXPECT_EQ(problems, expected);
  for (const auto& root : roots) {
    std::string list = test::read_file(
        root / "ascmhl" / ("0001_" + root.filename().string() + "_2025-03-14_140509Z.mhl"));
    EXPECT_NE(list.find(">A/fine.mov</path>"), std::string::npos) << list;
    EXPECT_NE(list.find(">A/two&#10;lines&#9;.mov</path>"), std::string::npos) << list;
    std::vector<std::string> names;
    for (const auto& [name, recorded] : plan::read_history(root)) names.push_back(name);
    std::ranges::sort(names);
    EXPECT_EQ(names, listed);  // those alone, read back as they are
  }
  // The local log holds every copy, the unlisted ones included.
  std::string local = test::read_file(dir / "logs/2025-03-14_150509 A001.csv");
  for (const auto& name : {"A/bell\x01.mov", "\"A/Icon\r\"", "A/latin1 \xEF\xBF\xBD.mov"}) {
    EXPECT_NE(local.find(std::string(roots[0].string()) + "," + name + ",5,"), std::string::npos)
        << name;
  }
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(roots[0]) + test::trail_errors(roots[1]));

  // A destination whose every copy has such a name gets no list, but the message all the same.
  IngestSummary only;
  only.dests.resize(1);
  only.files.push_back(record(0, dir / "Third", "bell\x01.mov", {FileResult::Kind::Copied, ""}, 3));
  problems = trail::write_at(only, {dir / "Third"}, o, fixed_now());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].copy, dir / "Third" / "bell\x01.mov");
  EXPECT_FALSE(fs::exists(dir / "Third" / "ascmhl"));
}

TEST(Trail, AChainThatDoesNotFitIsNamedNotTheWholeList) {
  // One free page on the destination: the list fits, the chain does not.
  test::ScratchMount small("tmpfs", "size=64k");
  KORVEL_REQUIRE_MOUNT(small);
  const fs::path root = small.path();
  ASSERT_TRUE(test::fill_leaving_pages(root, 1));
  IngestSummary s;
  s.dests.resize(1);
  s.files.push_back(record(0, root, "A/one.mov", {FileResult::Kind::Copied, ""}, 1));
  RunOptions o;
  o.log = settings::LogFormat::AscMhl;
  auto problems = trail::write_at(s, {root}, o, fixed_now());
  const std::string list = "ascmhl/0001_" + root.filename().string() + "_2025-03-14_140509Z.mhl";
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].text, "ASC MHL chain ascmhl/ascmhl_chain.xml not written (" +
                                  Error::system_text(ENOSPC) + "). The hash list " + list +
                                  " was written whole.");
  EXPECT_EQ(problems[0].place, Place::dest_at(0));
  KORVEL_EXPECT_ASC_MHL_VALID(test::asc_mhl_errors({root / list}));
}

// A power cut between a hash list and its chain update leaves the list whole and the chain as it
// was (or absent, at the first list). The next ingest records the list in the chain, whether it
// has nothing to list there or writes a list of its own.
TEST(Trail, AListLeftOutOfTheChainIsRecordedByTheNextIngest) {
  struct Case {
    const char* name;
    bool chain_before;  // the chain as before the second list; else no chain at all
    bool new_file;      // the next ingest copies a file
  };
  for (const Case& c : {Case{"nothing to list", true, false}, Case{"no chain yet", false, false},
                        Case{"a list of its own", true, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path root = dir / "Primary";
    const fs::path folder = root / "ascmhl";
    const fs::path chain = folder / "ascmhl_chain.xml";
    dir.write("Primary/A/one.mov", "hello");
    RunOptions o;
    o.log = settings::LogFormat::AscMhl;
    auto at = [](int minute) {
      auto now = fixed_now();
      now.utc += minutes(minute);
      return now;
    };
    auto summary = [&](std::vector<std::pair<const char*, bool>> files) {
      IngestSummary s;
      s.dests.resize(1);
      for (const auto& [rel, copied] : files) {
        s.files.push_back(copied ? record(0, root, rel, {FileResult::Kind::Copied, ""}, 7)
                                 : record(0, root, rel, {FileResult::Kind::AlreadyThere, ""}, 7));
      }
      return s;
    };
    ASSERT_TRUE(trail::write_at(summary({{"A/one.mov", true}}), {root}, o, at(0)).empty());
    const std::string first_chain = test::read_file(chain);
    dir.write("Primary/A/two.mov", "world");  // copied by the second ingest
    ASSERT_TRUE(trail::write_at(summary({{"A/two.mov", true}}), {root}, o, at(1)).empty());
    if (c.chain_before) {
      dir.write("Primary/ascmhl/ascmhl_chain.xml", first_chain);
    } else {
      fs::remove(chain);
    }

    std::vector<std::pair<const char*, bool>> next{{"A/one.mov", false}, {"A/two.mov", false}};
    if (c.new_file) next.emplace_back("A/three.mov", true);
    EXPECT_TRUE(trail::write_at(summary(next), {root}, o, at(2)).empty());
    const std::string text = test::read_file(chain);
    std::vector<std::string> lists{"0001_Primary_2025-03-14_140509Z.mhl",
                                   "0002_Primary_2025-03-14_140609Z.mhl"};
    if (c.new_file) lists.emplace_back("0003_Primary_2025-03-14_140709Z.mhl");
    size_t last = 0;
    for (size_t k = 0; k < lists.size(); ++k) {
      const std::string entry =
          fmt::format("<hashlist sequencenr=\"{}\">\n    <path>{}</path>\n    <c4>{}</c4>", k + 1,
                      lists[k], mhl::c4_id(test::read_file(folder / lists[k])));
      const size_t pos = text.find(entry);
      EXPECT_NE(pos, std::string::npos) << lists[k] << " not in the chain:\n" << text;
      EXPECT_TRUE(pos == std::string::npos || pos >= last) << lists[k] << " out of order";
      last = pos == std::string::npos ? last : pos;
    }
    EXPECT_EQ(fs::exists(folder / "0003_Primary_2025-03-14_140709Z.mhl"), c.new_file);
    KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
  }
}

TEST(Trail, AListCutShortIsNeverRecordedInTheChain) {
  test::TempDir dir;
  const fs::path root = dir / "Primary";
  dir.write("Primary/A/one.mov", "hello");
  IngestSummary s;
  s.dests.resize(1);
  s.files.push_back(record(0, root, "A/one.mov", {FileResult::Kind::Copied, ""}, 7));
  RunOptions o;
  o.log = settings::LogFormat::AscMhl;
  ASSERT_TRUE(trail::write_at(s, {root}, o, fixed_now()).empty());
  const std::string chain = test::read_file(root / "ascmhl/ascmhl_chain.xml");
  dir.write("Primary/ascmhl/0002_Primary_2025-03-14_140609Z.mhl",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\"");
  s.files[0] = record(0, root, "A/one.mov", {FileResult::Kind::AlreadyThere, ""}, 7);
  EXPECT_TRUE(trail::write_at(s, {root}, o, fixed_now()).empty());
  EXPECT_EQ(test::read_file(root / "ascmhl/ascmhl_chain.xml"), chain);
}

TEST(Trail, CsvLogsReadBackByPythonGiveTheSameFields) {
  test::TempDir dir;
  auto root = dir / "Dest";
  fs::create_directories(root);
  IngestSummary s;
  s.dests.resize(1);
  s.files.push_back(
      record(0, root, "Tom & \"Jerry\", Ünïcode <1>.mov", {FileResult::Kind::Copied, ""}, 0xabc));
  s.files.push_back(record(0, root, "b.mov", {FileResult::Kind::Failed, "read, then\nfail"}, {}));
  auto outside = record(0, root, "c.mov", {FileResult::Kind::NotCopied, ""}, {});
  outside.target = "/elsewhere/c.mov";
  s.files.push_back(outside);
  RunOptions o;
  o.source_name = "A001/B:2";
  o.log = settings::LogFormat::Csv;
  ASSERT_TRUE(trail::write_at(s, {root}, o, fixed_now()).empty());
  auto csv = root / "Transfer logs" / "2025-03-14_150509 A001_B_2.csv";
  ASSERT_TRUE(fs::exists(csv));
  EXPECT_FALSE(fs::exists(root / "ascmhl"));
  std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "print('|'.join(rows[1][0:1]+rows[1][3:4]))\n"
      "print(repr(rows[2][4]))\n"
      "print(rows[3][0])\n";
  auto py = dir.write("read.py", script);
  std::string cmd =
      "python3 '" + py.string() + "' '" + csv.string() + "' > '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(test::read_file(dir / "out.txt"),
            "Tom & \"Jerry\", Ünïcode <1>.mov|0000000000000abc\n"
            "'failed: read, then\\nfail'\n"
            "/elsewhere/c.mov\n");
}

TEST(Trail, OnlyOldCsvLogsAreRemovedFromTheLocalFolder) {
  test::TempDir dir;
  for (const char* name : {"old.csv", "old.CSV", "old.csv.bak", "new.csv", ".csv"}) {
    age(dir.write(name, "x"), std::string(name) == "new.csv" ? 10 : 91);
  }
  trail::remove_old_logs(dir.path(), system_clock::now());
  EXPECT_FALSE(fs::exists(dir / "old.csv"));
  EXPECT_TRUE(fs::exists(dir / "old.CSV"));
  EXPECT_TRUE(fs::exists(dir / "old.csv.bak"));
  EXPECT_TRUE(fs::exists(dir / "new.csv"));
  EXPECT_TRUE(fs::exists(dir / ".csv"));
}
