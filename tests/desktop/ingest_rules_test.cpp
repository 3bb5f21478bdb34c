// The Ingest window's rules that need no window: the role refusals, the drag payload readers, the
// volume that holds a folder, shortened destinations, byte counts, the destination warnings and
// health lines at their thresholds, the speed test's size, and the shift fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "desktop/ingest/ingest_health.hpp"
#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/ingest/ingest_preview.hpp"
#include "desktop/ingest/ingest_shift.hpp"
#include "engine/ingest/clock/shift.hpp"
#include "engine/ingest/progress_text.hpp"
#include "support/clock_fixtures.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest::ui;
namespace health = system::health;
namespace fs = std::filesystem;

namespace {

// The size figures are fixed and every volume here counts as a card, so the tests tell volumes
// apart by path and name alone.
Volume volume(fs::path path, std::string name = "CARD", bool card = true) {
  Volume v;
  v.path = std::move(path);
  v.name = std::move(name);
  v.total = 64'000'000'000;
  v.used = 1'000'000'000;
  v.card = card;
  return v;
}

}  // namespace

TEST(IngestRules, RefusalsOfEachRoleAgainstEachOther) {
  // The other role sits at /m/x; the candidate is equal to it, inside it, containing it, or a
  // sibling. true: the candidate is refused.
  struct Case {
    // 0 is the Source, 1 the Primary and 2 the Backup; each is tried against the two others.
    int target;
    const char* other;  // "source", "primary", "backup"
    bool equal, inside, containing, sibling;
  };
  // Equality is refused for every pair. Primary and Backup also refuse nesting, in both
  // directions. A Backup inside the source is refused, but a Primary inside it passes this check;
  // it is Start that refuses that one, with its own message.
  const Case cases[] = {
      {0, "primary", true, false, false, false}, {0, "backup", true, false, false, false},
      {1, "source", true, false, false, false},  {1, "backup", true, true, true, false},
      {2, "primary", true, true, true, false},   {2, "source", true, true, false, false},
  };
  for (const Case& c : cases) {
    // Fresh roles for each case, so one other role is set and a refusal can come from that role
    // alone.
    Roles roles;
    const fs::path x = "/m/x";
    if (std::string(c.other) == "source") roles.source = x;
    if (std::string(c.other) == "primary") roles.primary = x;
    if (std::string(c.other) == "backup") roles.backup = x;
    // "/m/x/" must count as equal to "/m/x" despite its trailing slash. "/m/xy" begins with the
    // same characters but is a different folder, so a comparison by string prefix instead of by
    // path component would wrongly refuse it.
    const std::pair<fs::path, bool> candidates[] = {
        {"/m/x/", c.equal}, {"/m/x/inner", c.inside}, {"/m", c.containing}, {"/m/xy", c.sibling}};
    for (const auto& [candidate, refused] : candidates) {
      EXPECT_EQ(role_allows(c.target, candidate, roles), !refused)
          << "target " << c.target << " vs " << c.other << ": " << candidate;
    }
  }
}

TEST(IngestRules, DragPayloadsAreTakenOnlyWhereTheyCanBeChecked) {
  test::TempDir dir;
  const fs::path mount = dir / "CARD";
  fs::create_directories(mount);
  // This folder exists but is missing from the volume list, so refusing it as a volume proves that
  // the list decides and not mere existence on disk.
  const fs::path unlisted = dir / "OTHER";
  fs::create_directories(unlisted);
  // The space in the name makes the encoded URL ("Day%203") differ from the plain path, so both
  // spellings are really exercised.
  const fs::path day = dir / "Day 3";
  fs::create_directories(day);
  const fs::path file = dir.write("clip.mov", "x");
  const std::vector<Volume> volumes = {volume(mount)};
  const auto url = [](const fs::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.native()));
  };
  // A folder's URL as a file manager writes it in a text part ("%20" for a space).
  const auto url_text = [&](const fs::path& p) { return QString::fromUtf8(url(p).toEncoded()); };
  const QString vol = QString::fromUtf8(kVolumePrefix.data(), kVolumePrefix.size());
  struct Case {
    const char* what;
    QString text;
    QList<QUrl> urls;
    // No value means the drop is refused.
    std::optional<fs::path> want;
  };
  // Three rules run through the rows. Text with the volume prefix decides alone: if its path is
  // not a listed mount, an attached folder is no fallback. Otherwise there must be exactly one
  // URL, and it must be an existing local folder. Text beside that URL must name the same folder,
  // as a path or a file URL, with at most one line end; a second line end or a second line refuses
  // the drop.
  const Case cases[] = {
      {"listed mount", vol + QString::fromStdString(mount.native()), {}, mount},
      {"listed mount, trailing slash",
       vol + QString::fromStdString(mount.native()) + "/",
       {},
       mount},
      {"relative", vol + "CARD", {}, std::nullopt},
      {"missing", vol + QString::fromStdString((dir / "GONE").native()), {}, std::nullopt},
      {"option-like", vol + "-x", {}, std::nullopt},
      {"empty", vol, {}, std::nullopt},
      {"unlisted mount", vol + QString::fromStdString(unlisted.native()), {}, std::nullopt},
      {"volume text with a folder attached", vol + path_text(mount), {url(day)}, mount},
      {"unlisted volume text with that folder attached",
       vol + path_text(day),
       {url(day)},
       std::nullopt},
      {"one folder", {}, {url(unlisted)}, unlisted},
      {"folder with its URL and CRLF as text", url_text(day) + "\r\n", {url(day)}, day},
      {"folder with its path and CRLF as text", path_text(day) + "\r\n", {url(day)}, day},
      {"folder with its URL as text", url_text(day), {url(day)}, day},
      {"folder with its unencoded URL and LF as text",
       "file://" + path_text(day) + "\n",
       {url(day)},
       day},
      {"folder with its path and a trailing slash as text", path_text(day) + "/", {url(day)}, day},
      {"other text with a folder", "hello", {url(unlisted)}, std::nullopt},
      {"another folder's path as text", path_text(unlisted), {url(day)}, std::nullopt},
      {"another folder's URL as text", url_text(unlisted) + "\r\n", {url(day)}, std::nullopt},
      {"the folder's path as a relative text", "Day 3", {url(day)}, std::nullopt},
      {"the folder's path on two lines",
       path_text(day) + "\r\n" + path_text(day) + "\r\n",
       {url(day)},
       std::nullopt},
      {"the folder's path with two line ends", path_text(day) + "\n\n", {url(day)}, std::nullopt},
      {"the folder's URL with two line ends", url_text(day) + "\r\n\r\n", {url(day)}, std::nullopt},
      {"a line end alone as text", "\r\n", {url(day)}, std::nullopt},
      {"a remote URL as text", "https://example.com/x", {url(day)}, std::nullopt},
      {"two items", {}, {url(unlisted), url(mount)}, std::nullopt},
      {"two folders with their URLs as text",
       url_text(unlisted) + "\r\n" + url_text(day) + "\r\n",
       {url(unlisted), url(day)},
       std::nullopt},
      {"a file", {}, {url(file)}, std::nullopt},
      {"a file with its path as text", path_text(file) + "\r\n", {url(file)}, std::nullopt},
      {"a missing folder with its path as text",
       path_text(dir / "GONE"),
       {url(dir / "GONE")},
       std::nullopt},
      {"a remote url", {}, {QUrl("https://example.com/x")}, std::nullopt},
      {"a folder's path as text alone", path_text(day), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dropped_folder(c.text, c.urls, volumes), c.want) << c.what;
  }

  // The second account is never marked connected, so the test relies on the field's default being
  // false.
  settings::CloudAccount on, off;
  on.id = "a1";
  on.connected = true;
  off.id = "a2";
  const std::vector<settings::CloudAccount> accounts = {on, off};
  EXPECT_EQ(dropped_cloud("korvel-cloud:a1", accounts), std::optional<std::string>("a1"));
  EXPECT_EQ(dropped_cloud("korvel-cloud:a2", accounts), std::nullopt) << "disconnected";
  EXPECT_EQ(dropped_cloud("korvel-cloud:", accounts), std::nullopt);
  // "a1" is a connected account, so only the wrong prefix can refuse this one.
  EXPECT_EQ(dropped_cloud("korvel-volume:a1", accounts), std::nullopt);
}

TEST(IngestRules, TheVolumeOfAPathIsTheDeepestListedMount) {
  // One mount lies inside another, so "/media/u/A/inner/x" is below both A and I, and the longer
  // mount path must win whatever the order of the list.
  const std::vector<Volume> volumes = {volume("/media/u/A", "A"), volume("/media/u/A/inner", "I"),
                                       volume("/media/u/B", "B")};
  EXPECT_EQ(volume_of(volumes, "/media/u/A/inner/x")->name, "I");
  EXPECT_EQ(volume_of(volumes, "/media/u/A/inner")->name, "I");
  EXPECT_EQ(volume_of(volumes, "/media/u/A/y")->name, "A");
  // "/media/u/Ab" shares its leading characters with the mount "/media/u/A" but is not below it,
  // so no volume is found.
  EXPECT_EQ(volume_of(volumes, "/media/u/Ab/y"), std::nullopt);
  EXPECT_EQ(volume_of(volumes, "/home/u"), std::nullopt);

  // Six of these are on B and two are on no listed volume, mixed so that both the filter and the
  // kept order show.
  const std::vector<fs::path> recents = {"/media/u/B/1", "/home/u/1",    "/media/u/B/2",
                                         "/media/u/B/3", "/media/u/B/4", "/home/u/2",
                                         "/media/u/B/5", "/media/u/B/6"};
  // At most five are returned, in the order given, so "/media/u/B/6" falls off the end.
  EXPECT_EQ(recents_on_volume_of(volumes, recents, "/media/u/B/new", true),
            (std::vector<fs::path>{"/media/u/B/1", "/media/u/B/2", "/media/u/B/3", "/media/u/B/4",
                                   "/media/u/B/5"}));
  // A path on no listed volume is matched with the recents that are on no listed volume either.
  EXPECT_EQ(recents_on_volume_of(volumes, recents, "/tmp/x", true),
            (std::vector<fs::path>{"/home/u/1", "/home/u/2"}));
  EXPECT_TRUE(recents_on_volume_of(volumes, recents, "/media/u/B", false).empty());
}

TEST(IngestRules, ShortDestinationsCutRootsOver32Bytes) {
  // "/media/user/" is 12 bytes and the 20 letters make 32, the longest root shown whole; one more
  // byte gets it cut.
  const std::string r32 = "/media/user/" + std::string(20, 'a');  // 32 bytes
  const std::string r33 = r32 + "b";
  ASSERT_EQ(r32.size(), 32u);
  EXPECT_EQ(short_dest(r32 + "/2024/A", r32), r32 + "/2024/A");
  // A cut root keeps its last folder behind an ellipsis, and the part below the root is left
  // whole.
  EXPECT_EQ(short_dest(r33 + "/2024/A", r33), "\u2026/" + std::string(20, 'a') + "b/2024/A");
  // The root itself has nothing below it, and the slash that would join the rest stays.
  EXPECT_EQ(short_dest(r33, r33), "\u2026/" + std::string(20, 'a') + "b/");
  // A destination outside the given root is not shortened, however long that root is.
  EXPECT_EQ(short_dest("/elsewhere/x", r33), "/elsewhere/x");
}

// Two destinations of one name are named by as much of their paths as differs.
TEST(IngestRules, DestinationsOfOneNameAreToldApartByTheirPaths) {
  struct Case {
    const char* a;
    const char* a_path;
    const char* b;
    const char* b_path;
    const char* want_a;
    const char* want_b;
  };
  // Folders are added from the end until the two paths differ. In the second row Ingest, a and day
  // are equal and u differs from mnt, which gives "u/day/a/Ingest" and "mnt/day/a/Ingest". In the
  // third, "/Ingest" runs out of folders first and is shown as its full path.
  const Case cases[] = {
      {"Ingest", "/media/u/P/Ingest", "Ingest", "/media/u/B/Ingest/", "P/Ingest", "B/Ingest"},
      {"Ingest", "/home/u/day/a/Ingest", "Ingest", "/mnt/day/a/Ingest", "u/day/a/Ingest",
       "mnt/day/a/Ingest"},
      {"Ingest", "/Ingest", "Ingest", "/data/Ingest", "/Ingest", "data/Ingest"},
      // Two drives of one name mounted apart.
      {"Untitled", "/media/u/Untitled", "Untitled", "/media/u/Untitled1", "Untitled", "Untitled1"},
      // Names that differ stay as they are.
      {"P", "/media/u/P/Ingest", "B", "/media/u/B/Ingest", "P", "B"},
  };
  for (const auto& c : cases) {
    const auto [a, b] = distinct_names(c.a, c.a_path, c.b, c.b_path);
    EXPECT_EQ(a, c.want_a) << c.a_path;
    EXPECT_EQ(b, c.want_b) << c.b_path;
  }
}

TEST(IngestRules, SameVolumeComparesTheNearestExistingFolders) {
  test::TempDir dir;
  // Neither path exists, so both are judged by the temporary folder, their nearest existing
  // parent.
  EXPECT_TRUE(same_volume(dir / "not/yet/a", dir / "not/yet/b"));
  // "/proc/.." is "/", so both questions must get one answer. The answers are compared with each
  // other because the temporary folder may or may not be on the root file system.
  EXPECT_TRUE(same_volume(dir.path(), "/proc/..") == same_volume(dir.path(), "/"));
  // /proc is a file system of its own, so it never shares a volume with the temporary folder.
  EXPECT_FALSE(same_volume(dir.path(), "/proc/self"));
  EXPECT_FALSE(same_volume("relative/nowhere", dir.path()));
}

namespace {

// The drive comes first in the hops and the hub second. Only the drive's own speed varies, which
// lets a test move it across the USB 2 limit while the hub stays at 5 Gb/s.
health::Quick fat_usb(uint64_t free, uint64_t own_speed) {
  health::Quick q;
  q.free = free;
  q.fs = "FAT32";
  q.bus.value = health::Bus::Usb{};
  q.hops = {{"SanDisk Extreme", own_speed, true}, {"Hub", 5'000'000'000, true}};
  return q;
}

// Keeps the order of the warnings, so comparing the result checks the sequence as well as the set.
std::vector<std::string> titles(const std::vector<health::Warning>& w) {
  std::vector<std::string> out;
  for (const auto& x : w) out.push_back(x.title);
  return out;
}

}  // namespace

TEST(IngestRules, DestinationWarningsInOrderAndAtTheirThresholds) {
  // 4,294,967,296 bytes, one more than the largest file FAT32 can hold.
  constexpr uint64_t k4G = 1ull << 32;
  constexpr uint64_t needed = 10'000'000'000;
  const Need copy{needed, ingest::progress::kFreeMargin};
  // Each value sits just on the warning side: free space is one byte short of the files plus the
  // margin, and 480 Mb/s still counts as USB 2.
  health::Quick all = fat_usb(needed + ingest::progress::kFreeMargin - 1, 480'000'000);
  all.latency = std::chrono::milliseconds(400);
  const auto w = dest_warnings(all, "Primary", copy, k4G);
  EXPECT_EQ(titles(w), (std::vector<std::string>{"Primary runs at USB 2 speed", "Primary is FAT32",
                                                 "Not enough space on Primary",
                                                 "Primary share is very slow"}));
  // Stops the test here if a warning is missing, since the lines below index into the list.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[1].detail, "It can't store files over 4 GB; the largest here is 4.3 GB.");
  EXPECT_EQ(w[2].detail, "10.0 GB needed and 67 MB kept free; 10.1 GB free.");
  EXPECT_EQ(w[3].detail, "400 ms per small file: the transfer will crawl.");

  // Each value is moved by its smallest step to the good side: exactly enough space, one bit per
  // second above USB 2, one nanosecond under 400 ms, and a largest file of 4 GiB less one byte.
  // Together with the block above, this pins every threshold exactly.
  health::Quick none = fat_usb(needed + ingest::progress::kFreeMargin, 480'000'001);
  none.latency = std::chrono::nanoseconds(399'999'999);
  EXPECT_TRUE(dest_warnings(none, "Backup", copy, k4G - 1).empty());
  // A link speed the system did not report is no USB 2 link.
  EXPECT_TRUE(
      dest_warnings(fat_usb(needed + ingest::progress::kFreeMargin, 0), "Backup", copy, 0).empty());
}

// A copy asks for the files' bytes and the margin; a move by renames asks for its paper trail
// alone, so 12 MB free holds a 36 MB move but not a 36 MB copy, and a drive too full even for the
// trail names no margin.
TEST(IngestRules, AMoveAsksForItsPaperTrailAndACopyForItsFilesAndTheMargin) {
  // Three files of 12 MB: 36 MB in total, 12 MB for the largest, and the single sizes that the
  // trail and copy needs are worked out from.
  const Totals card{36'000'000, 12'000'000, 3, {}, {12'000'000, 12'000'000, 12'000'000}};
  const Need move = need_of(card, false, 0, true);
  // The window must ask for the same figure as the engine; if the two were computed apart, the
  // window could promise space that the transfer then refuses.
  EXPECT_EQ(move, ingest::progress::dest_need(card.sizes, 3, 0, false, true));
  // Loose bounds on purpose: there is a real cost for each file, yet it stays far below the 36 MB
  // being moved.
  EXPECT_GT(move.bytes, 3u * 1024);
  EXPECT_LT(move.bytes, 2'000'000u);
  const Need copy = need_of(card, false, 0, false);
  EXPECT_EQ(copy, ingest::progress::dest_need(card.sizes, 3, 0, false, false));
  EXPECT_EQ(copy.margin, ingest::progress::kFreeMargin);
  EXPECT_EQ(need_of(Totals{}, false, 0, true), Need{}) << "nothing to move writes nothing";
  // The Backup asks for its copies, and for the Primary's too when both share a volume; a
  // Backup never moves.
  EXPECT_EQ(need_of(card, true, 0, true), copy);
  Totals shared = card;
  shared.backup_shares_primary = true;
  // The bytes double because both copies land on one volume, but the margin is kept free only
  // once.
  EXPECT_EQ(need_of(shared, true, 0, false), (Need{2 * copy.bytes, copy.margin}));
  EXPECT_EQ(need_of(shared, false, 0, false), copy);

  health::Quick q = fat_usb(12'000'000, 10'000'000'000);
  // With ext4 and a 10 Gb/s link neither the FAT32 nor the USB 2 warning can appear, so whatever
  // is left is about space.
  q.fs = "ext4";
  EXPECT_TRUE(dest_warnings(q, "Primary", move, card.largest).empty());
  auto w = dest_warnings(q, "Primary", copy, card.largest);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].detail, "36 MB needed and 67 MB kept free; 12 MB free.");
  // One byte short is enough to warn, although both figures then round to the same 72 KB in the
  // text.
  q.free = move.bytes - 1;
  w = dest_warnings(q, "Primary", move, card.largest);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].detail, "72 KB needed, 72 KB free.") << "no margin";

  q.free = 12'000'000;
  // Finds the line by its label, because its position shifts when a latency line is present. If
  // there is none, an empty line comes back and the text comparison fails.
  const auto free_line = [](const std::vector<health::Line>& lines) {
    for (const auto& l : lines)
      if (l.label == "Free space") return l;
    return health::Line{};
  };
  EXPECT_EQ(free_line(health_lines(q, card, move, std::nullopt)).note, "This transfer: 72 KB.");
  EXPECT_EQ(free_line(health_lines(q, card, move, std::nullopt)).state, 0);
  const auto refused = free_line(health_lines(q, card, copy, std::nullopt));
  EXPECT_EQ(refused.note, "Not enough for this transfer (36 MB needed and 67 MB kept free).");
  // State 0 is fine, 1 a caution and 2 a problem, as the other health line checks also show.
  EXPECT_EQ(refused.state, 2);
  q.free = move.bytes - 1;
  EXPECT_EQ(free_line(health_lines(q, card, move, std::nullopt)).note,
            "Not enough for this transfer (72 KB).");
}

TEST(IngestRules, HealthLinesOfAUsbDrive) {
  health::Quick q = fat_usb(40ull * 1024 * 1024, 10'000'000'000);
  q.hops[1].speed = 5'000'000'000;
  // The largest file is set apart from the total on purpose: 5 GB trips the FAT32 limit while the
  // 3 GB total appears in the space line.
  const Totals big{3'000'000'000, 5'000'000'000, 2, {}, {3'000'000'000}};
  auto lines = health_lines(q, big, need_of(big, false, 0, false), std::nullopt);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].value, "USB \u00b7 10 Gb/s");
  // The drive could do 10 Gb/s but the hub passes 5, so the slower hop is named as the limit.
  EXPECT_EQ(lines[0].note,
            "SanDisk Extreme sits behind Hub at 5 Gb/s: the hub's link is the ceiling.");
  EXPECT_EQ(lines[0].state, 1);
  EXPECT_EQ(lines[1].note, "Files over 4 GB can't be stored; this transfer's largest is 5.0 GB.");
  EXPECT_EQ(lines[1].state, 2);
  // 40 MiB is 41,943,040 bytes, which decimal units round to 42 MB.
  EXPECT_EQ(lines[2].value, "42 MB free");
  EXPECT_EQ(lines[2].note, "Not enough for this transfer (3.0 GB needed and 67 MB kept free).");
  // The test file takes half of the 40 MiB that are free.
  EXPECT_EQ(lines[3].note, "Writes and reads a 20 MB test file, then removes it.");

  health::Measured m{30e6, 20e6};
  // 60 MB at the measured 30 MB/s takes 2 seconds, hence "under a minute"; the speed is still
  // judged slow.
  const Totals small{60'000'000, 1, 1, {}, {60'000'000}};
  lines = health_lines(q, small, need_of(small, false, 0, false), m);
  EXPECT_EQ(lines.back().value, "Write 30.0 MB/s \u00b7 Read 20.0 MB/s");
  EXPECT_EQ(lines.back().note,
            "Slow: a slow card or a failing drive. This transfer: under a minute to write.");
  EXPECT_EQ(lines.back().state, 2);

  health::Quick share;
  share.bus.value = health::Bus::Network{"SMB", "nas"};
  share.latency = std::chrono::milliseconds(120);
  // Nothing but the bus and the latency is known here, so the lines must cope with no totals, no
  // file system and no free space. A network share also gets a latency line in second place, which
  // moves the file system to index 2 and free space to index 3.
  lines = health_lines(share, std::nullopt, Need{}, std::nullopt);
  EXPECT_EQ(lines[0].value, "SMB share on nas");
  EXPECT_EQ(lines[1].label, "Latency");
  // 120 ms is only a caution in the health lines, well below the 400 ms at which the destination
  // warning appears.
  EXPECT_EQ(lines[1].state, 1);
  EXPECT_EQ(lines[2].value, "\u2013");  // no file system known
  EXPECT_EQ(lines[3].note, "Couldn't be read.");
}

TEST(IngestRules, SpeedTestSizeAndWriteTimes) {
  constexpr uint64_t MiB = 1024 * 1024;
  // The test uses half of the free space, from 16 MiB up to 256 MiB. Half of 31 MiB is under the
  // minimum, so there is no test; half of 1 GB is over the maximum and is capped.
  EXPECT_EQ(speed_test_size(31 * MiB), std::nullopt);
  EXPECT_EQ(speed_test_size(32 * MiB), 16 * MiB);
  EXPECT_EQ(speed_test_size(40 * MiB), 20 * MiB);
  EXPECT_EQ(speed_test_size(1'000'000'000), 256 * MiB);
  // Unknown free space does not prevent the test; it takes the full size.
  EXPECT_EQ(speed_test_size(std::nullopt), 256 * MiB);
  EXPECT_EQ(write_time(59, 1), "under a minute");
  EXPECT_EQ(write_time(60, 1), "about 1 min");
  // Minutes are rounded up, so 61 seconds read as 2 minutes.
  EXPECT_EQ(write_time(61, 1), "about 2 min");
  EXPECT_EQ(write_time(3660, 1), "about 1 h 1 min");
}

TEST(IngestRules, ShiftFieldsAndSplits) {
  using ingest::clock::parse_offset;
  struct Case {
    const char *d, *h, *m;
    std::optional<int64_t> want;
  };
  // A typed U+2212 minus works like a hyphen, blanks around a number are ignored, and an empty
  // field or a lone sign counts as zero. Hours may pass 24: 25 hours are 90,000 seconds. The limit
  // of 100,000 days is inclusive, and its product needs the 64-bit cast because 8,640,000,000 does
  // not fit in 32 bits.
  const Case cases[] = {
      {"\u22121", "", "", -86400},
      {"100000", "0", "0", int64_t(100000) * 86400},
      {"100001", "", "", std::nullopt},
      {"", "", "", 0},
      {"+", "-", "", 0},
      {"1.5", "", "", std::nullopt},
      {"", "25", "0", 90000},
      {" 2 ", "", "", 172800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_offset(c.d, c.h, c.m), c.want) << c.d << "|" << c.h << "|" << c.m;
  }
  // Every part carries the sign, so adding the parts up gives the shift again: -1 hour and -30
  // minutes make -5400 seconds.
  EXPECT_EQ(split_shift(-5400), (ShiftParts{0, -1, -30}));
  // 90,061 seconds are one day, one hour, one minute and one second; the odd second is dropped.
  EXPECT_EQ(split_shift(90061), (ShiftParts{1, 1, 1}));
  EXPECT_EQ(split_shift(90000), (ShiftParts{1, 1, 0}));
  EXPECT_EQ(signed_duration(-5400), "\u22121 h 30 min");
  // The day comes first, so this is 1 May and not 5 January.
  EXPECT_EQ(parse_first_time(" 01-05-2024 11:00 "), test::at(2024, 5, 1, 11));
  EXPECT_EQ(parse_first_time("1-5-2024 11:00"), std::nullopt);
  // A day the month does not have is refused, not rolled over into March.
  EXPECT_EQ(parse_first_time("31-02-2024 11:00"), std::nullopt);
}

TEST(IngestRules, ThePreviewsMessagesInTheirOrder) {
  // One input is changed step by step, so each message shows only once the reasons ranked above it
  // are gone; the order of the steps matters.
  PreviewInput in;
  EXPECT_EQ(preview(in).message, "Choose a source: drag a card, drive or folder onto Sources.");
  in.source = PreviewSource{"/media/u/A001", "/media/u/A001", "A001", "A001", true};
  // With a source but no survey set, the preview takes the scan to be still running.
  EXPECT_EQ(preview(in).message, "Scanning A001\u2026");
  in.primary_cloud = true;
  EXPECT_EQ(preview(in).message,
            "A card needs a drive or folder as Primary: it must not stay the only copy while the "
            "uploads run.")
      << "even while scanning";
  in.primary_cloud = false;
  std::optional<ingest::clock::Survey> survey = ingest::clock::Survey{};
  // The input holds a pointer to the local survey, so files added to it below are seen by the next
  // preview without setting it again.
  in.survey = &survey;
  EXPECT_EQ(preview(in).message, "No photos, video or audio on this source.");
  auto f = test::scanned("A001.JPG", MediaKind::Jpeg);
  f.path = "/media/u/A001/DCIM/A001.JPG";
  f.size = 1ull << 32;
  auto sidecar = test::scanned("C0001M01.XML", MediaKind::Video);
  sidecar.path = "/media/u/A001/C0001M01.XML";
  sidecar.sidecar = true;
  sidecar.size = 10;
  survey->scanned = {f, sidecar};
  // With photos off and video on, the sidecar alone remains. It makes neither a row nor a summary,
  // but the totals are present and zero, which differs from having no totals at all.
  in.window.types.photos = false;
  Preview p = preview(in);
  EXPECT_EQ(p.message, "") << "the sidecar is still to copy";
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.summary, "");
  EXPECT_EQ(p.totals, (Totals{0, 0}));
  in.window.types.video = false;
  p = preview(in);
  EXPECT_EQ(p.message, "Nothing to copy with these Transfer options.");
  // Now not even a sidecar is left to copy, so there are no totals.
  EXPECT_FALSE(p.totals);
  in.window.types.video = true;
  in.window.types.photos = true;
  p = preview(in);
  EXPECT_EQ(p.message, "");
  ASSERT_EQ(p.rows.size(), 1u) << "a type of sidecars only has no row";
  EXPECT_EQ(p.summary, "1 media type \u00b7 1 file \u00b7 4.3 GB");
  // The sidecar's 10 bytes are in neither the file count nor the sizes; the totals hold the one
  // photo of 4 GiB, shown as 4.3 GB.
  EXPECT_EQ(p.totals, (Totals{1ull << 32, 1ull << 32, 1, {}, {1ull << 32}}));
}
