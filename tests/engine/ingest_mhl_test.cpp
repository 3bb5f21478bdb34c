#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <date/tz.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/ingest/mhl.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/util/fd.hpp"
#include "support/asc_mhl.hpp"
#include "support/disk_fill.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

mhl::Now berlin_now() {
  // 2025-03-14 14:05:09.123456 UTC, written in Berlin time (+01:00).
  auto t = date::sys_days(date::year(2025) / 3 / 14) + hours(14) + minutes(5) + seconds(9) +
           microseconds(123456);
  return {floor<microseconds>(t), date::locate_zone("Europe/Berlin")};
}

std::vector<mhl::Entry> sample_entries() {
  return {
      {"A001/C0001.MP4", {1741960000, 500}, 123456789, 0x0123456789abcdefULL},
      {"Stills/Tom & Jerry <\"best\">'s.jpg", {1741960001, 0}, 42, 0},
      {"Ton/Überspielung 1.wav", {1741960002, 0}, 7, 0xffffffffffffffffULL},
  };
}

}  // namespace

TEST(Mhl, C4IdentifierOfNothingMatchesThePublishedVector) {
  EXPECT_EQ(mhl::c4_id(""),
            "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEm"
            "Tc1sFT");
  EXPECT_EQ(mhl::c4_id("x").size(), 90u);
}

TEST(Mhl, OnlyTextThatXmlReadsBackUnchangedIsWritable) {
  struct Case {
    std::string text;
    bool writable;
  };
  const Case cases[] = {
      {"A001/C0001.MP4", true},
      {"Tom & Jerry <\"best\">'s.jpg", true},  // escaped by xml()
      {"Ton/\xC3\x9C"
       "berspielung \xE2\x82\xAC \xF0\x9F\x8E\xAC.wav",
       true},
      {"del\x7F and next line \xC2\x85", true},  // characters of XML 1.0, if discouraged
      {"", true},
      {"bell\x01.MP4", false},  // not a character of XML 1.0
      {"Icon\r", true},         // as the character references xml() writes
      {"tab\tname", true},
      {"two\nlines", true},
      {"form\ffeed", false},
      {"esc\x1B[0m", false},
      {std::string("nul\0x", 5), false},
      {"latin1 \xFC.MOV", false},  // not UTF-8: a lossy name names no file
      {"\xED\xA0\x80 surrogate", false},
      {"nonchar \xEF\xBF\xBE", false},    // U+FFFE
      {"nonchar \xEF\xBF\xBF", false},    // U+FFFF
      {"just below \xEF\xBF\xBD", true},  // U+FFFD is a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mhl::xml_writable(c.text), c.writable) << "\"" << c.text << "\"";
  }
}

// Names with tabs and line breaks (as a camera or a file manager may make them) are written as
// character references: the schema check takes the list, and xmllint and Korvel's own reader of
// the lists give every name back byte for byte.
TEST(Mhl, TabsAndLineBreaksInNamesAreReadBackExactly) {
  test::TempDir dir;
  const std::vector<std::string> names = {"A001/IMG_0001\nfake.JPG", "A001/IMG_0004\ttab.JPG",
                                          "A001/Icon\r", "A001/two\r\nlines &amp; \t.MP4",
                                          "A001/plain.MP4"};
  std::vector<mhl::Entry> entries;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(mhl::xml_writable(names[i])) << names[i];
    entries.push_back({names[i], {1741960000, 0}, i + 1, 0x1000 + i});
  }
  const auto written = mhl::write_list(dir.path(), entries, berlin_now());
  ASSERT_TRUE(written) << written.error().text();
  const std::string doc = test::read_file(written->list);
  EXPECT_NE(doc.find(">A001/IMG_0001&#10;fake.JPG</path>"), std::string::npos) << doc;
  EXPECT_NE(doc.find(">A001/IMG_0004&#9;tab.JPG</path>"), std::string::npos) << doc;
  EXPECT_NE(doc.find(">A001/two&#13;&#10;lines &amp;amp; &#9;.MP4</path>"), std::string::npos)
      << doc;
  EXPECT_EQ(doc.find('\t'), std::string::npos);
  EXPECT_EQ(doc.find('\r'), std::string::npos);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(dir.path()));
  EXPECT_EQ(test::asc_mhl_paths(written->list), names);
  const auto read = plan::read_history(dir.path());
  EXPECT_EQ(read.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const auto it = read.find(names[i]);
    ASSERT_NE(it, read.end()) << names[i];
    EXPECT_EQ(it->second, (plan::Recorded{i + 1, 0x1000 + i})) << names[i];
  }
  EXPECT_EQ(test::mhl_mismatches(dir.path()), "");
}

TEST(Mhl, TheSchemaCheckRejectsAListThatIsNotXml) {
  // The check every list of these tests goes through must be able to fail.
  test::TempDir dir;
  auto bad = dir.write("0001_bad.mhl",
                       mhl::document({{"bell\x01.MP4", {1741960000, 0}, 1, 1}}, berlin_now(), "h"));
  auto good = dir.write("0002_good.mhl", mhl::document(sample_entries(), berlin_now(), "h"));
  KORVEL_REQUIRE_ASC_MHL_SCHEMAS();
  EXPECT_NE(test::asc_mhl_errors({bad}), "");
  EXPECT_NE(test::asc_mhl_errors({dir / "missing.mhl"}), "");
  EXPECT_EQ(test::asc_mhl_errors({good}), "");
}

TEST(Mhl, NextNumberTakesTheLargerOfChainAndFolder) {
  test::TempDir dir;
  std::string chain = R"(<hashlist sequencenr="5"> <hashlist sequencenr="+3"> sequencenr="x")";
  EXPECT_EQ(mhl::next_number(dir.path(), ""), 1u);
  EXPECT_EQ(mhl::next_number(dir.path(), chain), 6u);
  dir.write("0009_Card_2025.mhl", "");
  dir.write("0012.mhl", "");           // no underscore: the whole name is not a number
  dir.write("0020_Card.MHL", "");      // upper-case extension does not count
  dir.write("0015_Card.mhl.tmp", "");  // does not end in .mhl
  EXPECT_EQ(mhl::next_number(dir.path(), chain), 10u);
  EXPECT_EQ(mhl::next_number(dir / "missing", chain), 6u);
  EXPECT_EQ(mhl::next_number(dir.path(), R"(sequencenr="4294967295")"), 4294967295u);
}

TEST(Mhl, FileNameUsesUtcAndPadsToFourDigits) {
  auto now = berlin_now();
  EXPECT_EQ(mhl::file_name(3, "ProjectX", now), "0003_ProjectX_2025-03-14_140509Z.mhl");
  EXPECT_EQ(mhl::file_name(12345, "ProjectX", now), "12345_ProjectX_2025-03-14_140509Z.mhl");
}

TEST(Mhl, DocumentLayoutDatesAndEscaping) {
  std::string doc = mhl::document(sample_entries(), berlin_now(), "host&<1>");
  EXPECT_NE(doc.find("    <creationdate>2025-03-14T15:05:09+01:00</creationdate>\n"),
            std::string::npos);
  EXPECT_NE(doc.find("    <hostname>host&amp;&lt;1&gt;</hostname>\n"), std::string::npos);
  EXPECT_NE(doc.find("<path size=\"42\" lastmodificationdate=\"2025-03-14T14:46:41+01:00\">"
                     "Stills/Tom &amp; Jerry &lt;&quot;best&quot;&gt;'s.jpg</path>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<xxh64 action=\"original\" hashdate=\"2025-03-14T15:05:09.123456+01:00\">"
                     "0000000000000000</xxh64>"),
            std::string::npos);
  EXPECT_NE(doc.find(">0123456789abcdef</xxh64>"), std::string::npos);
  EXPECT_EQ(doc.find('\r'), std::string::npos);
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist ", 0), 0u);
  EXPECT_EQ(doc.substr(doc.size() - 12), "</hashlist>\n");
}

TEST(Mhl, TwoListsAreNumberedAndChainedAndBothValidate) {
  test::TempDir dest;
  auto root = dest / "ProjectX";
  // A destination that is not there is never made: nothing is written.
  auto nowhere = mhl::write_list(root, sample_entries(), berlin_now());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().error.code, ENOENT);
  EXPECT_FALSE(fs::exists(root));
  fs::create_directories(root);
  auto first = mhl::write_list(root, sample_entries(), berlin_now());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->number, 1u);
  EXPECT_EQ(first->list.filename(), "0001_ProjectX_2025-03-14_140509Z.mhl");
  EXPECT_EQ(first->c4, mhl::c4_id(test::read_file(first->list)));
  auto now2 = berlin_now();
  now2.utc += seconds(60);
  auto second = mhl::write_list(root, sample_entries(), now2);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->number, 2u);

  auto chain_path = root / "ascmhl" / "ascmhl_chain.xml";
  std::string chain = test::read_file(chain_path);
  EXPECT_EQ(chain,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
            "  <hashlist sequencenr=\"1\">\n"
            "    <path>0001_ProjectX_2025-03-14_140509Z.mhl</path>\n"
            "    <c4>" +
                first->c4 +
                "</c4>\n"
                "  </hashlist>\n"
                "  <hashlist sequencenr=\"2\">\n"
                "    <path>0002_ProjectX_2025-03-14_140609Z.mhl</path>\n"
                "    <c4>" +
                second->c4 +
                "</c4>\n"
                "  </hashlist>\n"
                "</ascmhldirectory>\n");
  EXPECT_FALSE(fs::exists(root / "ascmhl" / "ascmhl_chain.xml.tmp"));
  KORVEL_EXPECT_ASC_MHL_VALID(test::asc_mhl_errors({first->list, second->list, chain_path}));
}

TEST(Mhl, AnExistingListNameIsNeverOverwrittenAndTheChainStays) {
  test::TempDir dest;
  auto now = berlin_now();
  dest.write("ascmhl/ascmhl_chain.xml",
             "<?xml version=\"1.0\"?>\n<ascmhldirectory "
             "xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n</ascmhldirectory>\n");
  // A directory entry with the next number's name, as left by an earlier half-finished run.
  auto name = mhl::file_name(1, dest.path().filename().string(), now);
  dest.write("ascmhl/" + name, "someone else's list");
  // The folder maximum counts that name, so the list gets number 2 instead of replacing it.
  auto w = mhl::write_list(dest.path(), sample_entries(), now);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->number, 2u);
  EXPECT_EQ(test::read_file(dest / ("ascmhl/" + name)), "someone else's list");
  KORVEL_EXPECT_ASC_MHL_VALID(test::asc_mhl_errors({w->list, dest / "ascmhl/ascmhl_chain.xml"}));
}

TEST(Mhl, ADamagedChainIsKeptAsideNotLost) {
  test::TempDir dest;
  const std::string damaged = "<ascmhldirectory>\n  <hashlist sequencenr=\"7\">truncated";
  dest.write("ascmhl/ascmhl_chain.xml", damaged);
  dest.write("ascmhl/ascmhl_chain.xml.bak", "an older backup");
  auto w = mhl::write_list(dest.path(), sample_entries(), berlin_now());
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->number, 8u);
  ASSERT_TRUE(w->chain_backup);
  EXPECT_EQ(test::read_file(*w->chain_backup), damaged);
  EXPECT_EQ(test::read_file(dest / "ascmhl/ascmhl_chain.xml.bak"), "an older backup");
  std::string chain = test::read_file(dest / "ascmhl/ascmhl_chain.xml");
  EXPECT_NE(chain.find("<hashlist sequencenr=\"8\">"), std::string::npos);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(dest.path()));
}

TEST(Mhl, AChainThatIsNotARegularFileIsKeptAsideAtOnce) {
  // A FIFO would hold a blocking read for ever, a link to /dev/zero would never end.
  for (bool fifo : {true, false}) {
    test::TempDir dest;
    fs::create_directories(dest / "ascmhl");
    const fs::path chain = dest / "ascmhl/ascmhl_chain.xml";
    if (fifo) {
      ASSERT_EQ(::mkfifo(chain.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", chain);
    }
    test::LogCapture log;
    auto w = mhl::write_list(dest.path(), sample_entries(), berlin_now());
    ASSERT_TRUE(w) << w.error().text();
    ASSERT_TRUE(w->chain_backup);
    EXPECT_EQ(fs::symlink_status(*w->chain_backup).type(),
              fifo ? fs::file_type::fifo : fs::file_type::symlink);
    EXPECT_NE(log.text().find(chain.string() + " is not a regular file"), std::string::npos)
        << log.text();
    EXPECT_NE(test::read_file(chain).find("<hashlist sequencenr=\"1\">"), std::string::npos);
  }
}

TEST(Mhl, FolderThatCannotBeCreatedIsAnError) {
  test::TempDir dest;
  dest.write("ascmhl", "a file in the way");
  auto w = mhl::write_list(dest.path(), sample_entries(), berlin_now());
  EXPECT_FALSE(w);
}

TEST(Mhl, AListThatDoesNotFitLeavesNoHalfWrittenFile) {
  // A destination that filled up during the ingest: the list is written to it all the same, and
  // a write that runs out of space must not leave a truncated list in its history folder.
  test::ScratchMount small("tmpfs", "size=64k");
  KORVEL_REQUIRE_MOUNT(small);
  const fs::path root = small.path();
  fs::create_directories(root / "ascmhl");
  ASSERT_TRUE(test::fill_leaving_pages(root, 1));  // room for part of the list
  std::vector<mhl::Entry> entries;
  for (int i = 0; i < 200; ++i) {
    entries.push_back({fmt::format("A001/C{:04}.MP4", i), {1741960000, 0}, 1000, 0x1234});
  }
  auto w = mhl::write_list(root, entries, berlin_now());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().error.code, ENOSPC);
  EXPECT_EQ(w.error().file.filename().extension(), ".mhl");
  EXPECT_FALSE(w.error().list);
  for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
    EXPECT_NE(e.path().extension(), ".mhl") << e.path();
  }
}

TEST(Mhl, AChainThatDoesNotFitIsNamedAndTheWholeListStays) {
  // One free page: the list fits, the chain's new text does not.
  test::ScratchMount small("tmpfs", "size=64k");
  KORVEL_REQUIRE_MOUNT(small);
  const fs::path root = small.path();
  ASSERT_TRUE(test::fill_leaving_pages(root, 1));
  auto w = mhl::write_list(root, {sample_entries()[0]}, berlin_now());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().error.code, ENOSPC);
  EXPECT_EQ(w.error().file, root / "ascmhl" / "ascmhl_chain.xml");
  ASSERT_TRUE(w.error().list);
  const fs::path list = *w.error().list;
  EXPECT_EQ(list, root / "ascmhl" / mhl::file_name(1, root.filename().string(), berlin_now()));
  EXPECT_FALSE(fs::exists(root / "ascmhl" / "ascmhl_chain.xml"));
  EXPECT_EQ(test::read_file(list).substr(test::read_file(list).size() - 12), "</hashlist>\n");
  KORVEL_EXPECT_ASC_MHL_VALID(test::asc_mhl_errors({list}));
}

TEST(Mhl, ARootNameThatXmlCannotHoldStillGivesValidFiles) {
  // The list's file name holds the root's name, and the chain holds the list's file name.
  test::TempDir dest;
  const fs::path root = dest / "Day\x01One\xFF";
  fs::create_directories(root);
  auto w = mhl::write_list(root, sample_entries(), berlin_now());
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->list.filename(), "0001_Day_One\xEF\xBF\xBD_2025-03-14_140509Z.mhl");
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
}

TEST(Mhl, AHostNameThatXmlCannotHoldStillGivesAValidList) {
  // Root may give the computer any name; in a private host-name namespace of a child process.
  test::TempDir dest;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const char name[] = "cam\x01host\x7f";
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name, sizeof name - 1) != 0) ::_exit(2);
    ::_exit(mhl::write_list(dest.path(), sample_entries(), berlin_now()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) {
    KORVEL_PEER_MISSING("renaming the computer in a private namespace needs root");
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto list = dest / ("ascmhl/" + mhl::file_name(1, dest.path().filename().string(), berlin_now()));
  EXPECT_NE(test::read_file(list).find("<hostname>cam_host\x7f</hostname>"), std::string::npos);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(dest.path()));
}

TEST(Mhl, AChainThatCannotBeReadOrStatedIsAnOutcomeNotAnException) {
  // The chain path loops (a broken link left by some tool): neither reading nor stat works. The
  // run thread must get an answer, here the loop kept aside and a fresh chain.
  test::TempDir dest;
  fs::create_directories(dest / "ascmhl");
  fs::create_symlink("ascmhl_chain.xml", dest / "ascmhl/ascmhl_chain.xml");
  std::expected<mhl::Written, mhl::WriteError> w =
      std::unexpected(mhl::WriteError{{}, Error("not called"), std::nullopt});
  ASSERT_NO_THROW(w = mhl::write_list(dest.path(), sample_entries(), berlin_now()));
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_TRUE(w->chain_backup);
  EXPECT_TRUE(fs::is_symlink(*w->chain_backup));
  EXPECT_NE(test::read_file(dest / "ascmhl/ascmhl_chain.xml").find("<hashlist sequencenr=\"1\">"),
            std::string::npos);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(dest.path()));
}

namespace {

// The system call a thread of this process waits in now (its number), none while it runs.
std::optional<long> waiting_in(pid_t tid) {
  std::ifstream in(fmt::format("/proc/self/task/{}/syscall", tid));
  std::string first;
  if (!(in >> first) || first == "running") return std::nullopt;
  long n = -1;
  auto [p, ec] = std::from_chars(first.data(), first.data() + first.size(), n);
  if (ec != std::errc()) return std::nullopt;
  return n;
}

}  // namespace

// Another ingest holding the `ascmhl` folder's lock (flock, from outside this writer) keeps the
// writer waiting before it chooses its list's number: it is seen sleeping between tries while the
// lock is held, chooses nothing until the lock is let go, and then numbers its list after the one
// the holder wrote meanwhile.
TEST(Mhl, TheFolderLockHeldByAnotherWriterMakesTheWriterWait) {
  test::TempDir dir;
  const fs::path root = dir / "D";
  fs::create_directories(root);
  ASSERT_TRUE(mhl::write_list(root, sample_entries(), berlin_now()));
  const fs::path folder = root / "ascmhl";
  Fd holder(::open((folder / ".ascmhl.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  ASSERT_GE(holder.get(), 0);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);

  std::atomic<bool> held{true}, chose_while_held{false}, ended{false};
  std::atomic<pid_t> tid{0};
  std::atomic<uint32_t> chosen{0};
  std::thread::id writer_id;
  mhl::number_chosen = [&](uint32_t n) {
    if (std::this_thread::get_id() != writer_id) return;  // the holder's own list
    chose_while_held = held.load();
    chosen = n;
  };
  struct Restore {
    ~Restore() {
      mhl::number_chosen = nullptr;
      mhl::locking_enabled = true;
    }
  } restore;
  std::expected<mhl::Written, mhl::WriteError> written;
  std::atomic<bool> go{false};
  std::thread writer([&] {
    while (!go) std::this_thread::yield();
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    written = mhl::write_list(root, sample_entries(), berlin_now());
    ended = true;
  });
  writer_id = writer.get_id();
  go = true;
  // Waits until the writer sleeps between two tries of the lock (or ends, or chooses: a writer
  // that does not wait).
  bool slept = false;
  while (!slept && !ended && chosen == 0) {
    if (const pid_t t = tid.load()) {
      const auto call = waiting_in(t);
      slept = call && (*call == SYS_clock_nanosleep || *call == SYS_nanosleep);
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(slept) << "the writer did not wait for the lock";
  // The holder writes its own list meanwhile, as another station does under the lock (the lock
  // is this test's: it is not taken again for that).
  mhl::locking_enabled = false;
  EXPECT_TRUE(mhl::write_list(root, sample_entries(), berlin_now()));
  mhl::locking_enabled = true;
  held = false;
  holder.reset();
  writer.join();
  EXPECT_FALSE(chose_while_held) << "a number was chosen while the lock was held";
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->number, 3u);
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
}

// A list of files found in place holds only those that no other list of the folder names (another
// station listed its own copies meanwhile); with none left, no list is written and nothing of the
// writing stays.
TEST(Mhl, AnInPlaceListLeavesOutWhatAnotherListNames) {
  test::TempDir dir;
  const fs::path root = dir / "D";
  fs::create_directories(root);
  const auto entries = sample_entries();
  ASSERT_TRUE(mhl::write_list(root, {entries[0]}, berlin_now()));
  auto found = mhl::write_list(root, entries, berlin_now(), mhl::Process::InPlace);
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(found->entries, 2u);
  const std::string text = test::read_file(found->list);
  EXPECT_EQ(text.find(entries[0].path), std::string::npos) << text;
  EXPECT_NE(text.find("<process>in-place</process>"), std::string::npos);

  const std::string chain = test::read_file(root / "ascmhl" / "ascmhl_chain.xml");
  auto none = mhl::write_list(root, {entries[0]}, berlin_now(), mhl::Process::InPlace);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->list.empty());
  EXPECT_EQ(test::read_file(root / "ascmhl" / "ascmhl_chain.xml"), chain);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names.size(), 4u) << fmt::format("{}", names);  // two lists, the chain, the lock
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
}

// Another writer without the lock (a share that ignores it) may record this writer's list in the
// chain between the list's naming and the chain's update: the chain then holds it once.
TEST(Mhl, AListAnotherWriterRecordedAlreadyStandsInTheChainOnce) {
  test::TempDir dir;
  const fs::path root = dir / "D";
  fs::create_directories(root);
  ASSERT_TRUE(mhl::write_list(root, sample_entries(), berlin_now()));
  struct Restore {
    ~Restore() {
      mhl::list_named = nullptr;
      mhl::locking_enabled = true;
    }
  } restore;
  mhl::locking_enabled = false;
  mhl::list_named = [&](const fs::path&) {
    const auto recorded = mhl::complete_chain(root);
    ASSERT_TRUE(recorded) << recorded.error().text();
    EXPECT_EQ(recorded->size(), 1u);
  };
  auto w = mhl::write_list(root, sample_entries(), berlin_now());
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->number, 2u);
  const std::string chain = test::read_file(root / "ascmhl" / "ascmhl_chain.xml");
  size_t times = 0;
  for (size_t at = chain.find("sequencenr=\"2\""); at != std::string::npos;
       at = chain.find("sequencenr=\"2\"", at + 1)) {
    ++times;
  }
  EXPECT_EQ(times, 1u) << chain;
  KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
}
