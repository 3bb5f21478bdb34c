/*
 * Tests which clock issues check raises for a set of scanned files and how it groups those files
 * into devices, and exercises local_zone, tc_seconds and timecode_issues on their own. Most check
 * tests build Shots, which run splits into a file list and a facts map before calling check with a
 * given current time and zone. A device's files are indexes into the list passed in, so the order
 * of the shots matters to the expected values. The timecode tests bypass check through tc_issues,
 * which therefore has to put the clips in time order itself.
 */
#include "engine/ingest/clock/check.hpp"

#include <gtest/gtest.h>

#include "support/clock_fixtures.hpp"

namespace korvel::ingest::clock {
namespace {

using camera::SourceFile;
using test::at;
using test::scanned;
using test::zone;

// A file with clock facts: model and capture time, plus whatever `more` sets.
struct Shot {
  SourceFile file;
  ClockInfo info;
};

// With nullopt for both model and time, the info stays equal to a default ClockInfo, and run then
// leaves the file out of the facts map.
Shot shot(std::string_view name, std::optional<std::string> model, std::optional<LocalTime> t,
          MediaKind kind = MediaKind::Video, std::string folder = "DCIM") {
  Shot s{scanned(name, kind, std::move(folder)), {}};
  s.info.model = std::move(model);
  s.info.captured = t;
  return s;
}

struct Checked {
  std::vector<SourceFile> files;
  ClockFacts facts;
  std::vector<Device> devices;
};

// The current time is passed in rather than read from the system, so date limits such as "in the
// future" give the same result on any day.
Checked run(const std::vector<Shot>& shots, LocalTime now = at(2024, 6, 1),
            const char* tz = "UTC") {
  Checked r;
  for (const auto& s : shots) {
    r.files.push_back(s.file);
    // A file without facts gets no entry at all instead of an empty one. Entries are keyed by
    // path, so shots in one test need distinct paths or the later one replaces the earlier one's
    // facts.
    if (s.info != ClockInfo{}) r.facts[s.file.path] = s.info;
  }
  r.devices = check(r.files, r.facts, now, zone(tz));
  return r;
}

// Keeps the order in which the issues were raised, so comparing the result with a list checks the
// order too and fails on an extra issue.
std::vector<IssueKind> kinds(const Device& d) {
  std::vector<IssueKind> out;
  for (const auto& i : d.issues) out.push_back(i.kind);
  return out;
}

// Returns the first issue of the kind, or null if there is none. The pointer leads into d.issues,
// so it must not be used after the device is gone; a call on a temporary result is good only
// within that one expression.
const Issue* issue(const Device& d, IssueKind k) {
  for (const auto& i : d.issues) {
    if (i.kind == k) return &i;
  }
  return nullptr;
}

// Offsets are seconds east of UTC, so -18000 is five hours behind. Lord Howe's half-hour change
// makes its odd hours short: 02:15 on 6 October falls in a gap from 02:00 to 02:30, and 01:45 on 7
// April occurs twice, which catches code that assumes a shift of a full hour.
TEST(ClockLocalZone, FixedZonesWithRepeatedAndSkippedHours) {
  struct Case {
    const char* zone;
    LocalTime t;
    int64_t offset;
  } cases[] = {
      {"UTC", at(2024, 7, 1, 12), 0},
      {"Europe/Berlin", at(2024, 1, 15, 12), 3600},
      {"Europe/Berlin", at(2024, 7, 1, 12), 7200},
      // Skipped hour: the offset in force just before the gap, never 0.
      {"Europe/Berlin", at(2024, 3, 31, 2, 30), 3600},
      // Repeated hour: the earlier moment, still summer time.
      {"Europe/Berlin", at(2024, 10, 27, 2, 30), 7200},
      {"Europe/Berlin", at(2024, 10, 27, 3, 0), 3600},
      {"America/New_York", at(2024, 1, 15, 12), -18000},
      {"America/New_York", at(2024, 3, 10, 2, 30), -18000},
      {"America/New_York", at(2024, 11, 3, 1, 30), -14400},
      {"America/New_York", at(2024, 11, 3, 2, 0), -18000},
      // Lord Howe moves by half an hour: +10:30 in winter, +11:00 in summer.
      {"Australia/Lord_Howe", at(2024, 7, 1, 12), 37800},
      {"Australia/Lord_Howe", at(2024, 1, 15, 12), 39600},
      {"Australia/Lord_Howe", at(2024, 10, 6, 2, 15), 37800},
      {"Australia/Lord_Howe", at(2024, 4, 7, 1, 45), 39600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_zone(c.t, zone(c.zone)), c.offset)
        << c.zone << " " << format_time(c.t, "%F %T");
  }
}

TEST(ClockCheck, GroupsByModelIgnoringCaseWithFirstNameAndSerial) {
  auto a = shot("C0001.MP4", "ILCE-7M3", at(2024, 5, 1, 10));
  auto b = shot("C0002.MP4", "ilce-7m3", at(2024, 5, 1, 11));
  b.info.serial = "S1";
  auto c = shot("C0003.MP4", "ILCE-7m3", at(2024, 5, 1, 12));
  c.info.serial = "S2";
  // The sidecar has the same model and the earliest date, so if it were counted it would come
  // first in that device's files.
  auto side = shot("C0001M01.XML", "ILCE-7M3", at(2020, 1, 1));
  side.file.sidecar = true;
  auto bare = shot("CLIP.MOV", std::nullopt, std::nullopt);
  auto other = shot("GX010001.MP4", "HERO11 Black", at(2024, 5, 1, 9));
  const Checked r = run({a, b, side, c, bare, other});
  ASSERT_EQ(r.devices.size(), 3u);
  // Devices are ordered by key, not by first appearance: the file without a model is fifth in the
  // input, but its empty key sorts before the others.
  EXPECT_EQ(r.devices[0].key, "");
  EXPECT_EQ(r.devices[0].name, "Files without a camera model");
  EXPECT_EQ(r.devices[1].key, "hero11 black");
  EXPECT_EQ(r.devices[2].key, "ilce-7m3");
  // The key is lower-cased, while the name keeps the spelling of the first file. The serial is the
  // first one present: the first file has none, so S1 from the second is taken and S2 is ignored.
  EXPECT_EQ(r.devices[2].name, "ILCE-7M3");
  EXPECT_EQ(r.devices[2].serial, "S1");
  EXPECT_EQ(r.devices[2].files, (std::vector<size_t>{0, 1, 3}));  // the sidecar is left out
  EXPECT_TRUE(r.devices[2].issues.empty());
}

TEST(ClockCheck, WithoutFactsOneDeviceOfFileDates) {
  auto a = scanned("C0002.MP4");
  a.modified = {1714557600, 0};  // 2024-05-01 10:00:00 UTC
  auto b = scanned("C0001.MP4");
  b.modified = {1714557600, 0};
  b.started = FileTime{1714554000, 500'000'000};  // the recording's start wins
  auto side = scanned("C0001M01.XML");
  side.sidecar = true;
  const auto devices = check({a, b, side}, {}, at(2024, 6, 1), zone("Europe/Berlin"));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Files without a camera model");
  // Berlin is two hours ahead of UTC in May. The second file starts at 09:00:00.5 UTC and reads
  // 11:00:00.5, the first reads 12:00, so index 1 comes before index 0. Had the modified time been
  // used for both, they would tie.
  EXPECT_EQ(devices[0].files, (std::vector<size_t>{1, 0}));
  // The times run parallel to the files: times[0] belongs to files[0], which is input index 1. The
  // half second survives the conversion to local time.
  EXPECT_EQ(devices[0].times[0], at(2024, 5, 1, 11) + std::chrono::milliseconds(500));
  EXPECT_EQ(devices[0].times[1], at(2024, 5, 1, 12));
  EXPECT_EQ(kinds(devices[0]), std::vector<IssueKind>{IssueKind::NoClockData});
  EXPECT_STREQ(devices[0].noun, "clip");
  // A list that holds only sidecars gives no device, just like an empty list, rather than a device
  // without files.
  EXPECT_TRUE(check({side}, {}, at(2024, 6, 1)).empty());
  EXPECT_TRUE(check({}, {}, at(2024, 6, 1)).empty());
}

TEST(ClockCheck, EqualTimesOrderedByStemBytes) {
  const auto t = at(2024, 5, 1, 10);
  const Checked r =
      run({shot("C0010.MP4", "M", t), shot("C0009.MP4", "M", t), shot("AB.MP4", "M", t),
           shot("A.MP4", "M", t), shot("B.MP4", "M", at(2024, 5, 1, 9))});
  // B is an hour earlier, so time puts it first in spite of its name. The four files at 10:00
  // follow as A, AB, C0009, C0010, with a stem before any longer stem that begins with it.
  EXPECT_EQ(r.devices[0].files, (std::vector<size_t>{4, 3, 2, 1, 0}));
}

TEST(ClockCheck, DateIssues) {
  // One hour of lead is tolerated: against this time 13:00:00 raises nothing, and 13:00:01 is in
  // the future.
  const LocalTime now = at(2024, 5, 1, 12);
  // The rows also fix what is not raised. Midnight hours of 1 January 1980 count as a reset date,
  // but 01:00 on 1 January 2024 does not, and 1980 is not an implausible year. Release is compared
  // by year alone: HERO9 Black has 2020, so June 2020 passes and June 2019 is flagged.
  struct Case {
    std::string model;
    LocalTime t;
    std::vector<IssueKind> expected;
  } cases[] = {
      {"M", at(2024, 5, 1, 13), {}},
      {"M", at(2024, 5, 1, 13, 0, 1), {IssueKind::InFuture}},
      {"ILCE-7M3", at(1970, 1, 1), {IssueKind::ImplausibleYear, IssueKind::ResetDate}},
      {"M", at(2038, 1, 1, 12), {IssueKind::InFuture, IssueKind::ImplausibleYear}},
      {"M", at(1980, 1, 1, 0, 30), {IssueKind::ResetDate}},
      {"M", at(2024, 1, 1, 1), {}},
      {"Pocket Cinema Camera 6K G2", at(2021, 6, 1), {IssueKind::BeforeRelease}},
      {"Pocket Cinema Camera 6K G2", at(2022, 1, 2), {}},
      {"HERO9 Black", at(2020, 6, 1), {}},
      {"HERO9 Black", at(2019, 6, 1), {IssueKind::BeforeRelease}},
      {"Ninja V", at(2017, 6, 1), {IssueKind::BeforeRelease}},
  };
  for (const auto& c : cases) {
    const Checked r = run({shot("C0001.MP4", c.model, c.t)}, now);
    ASSERT_EQ(r.devices.size(), 1u);
    EXPECT_EQ(kinds(r.devices[0]), c.expected) << c.model << " " << format_time(c.t, "%F %T");
  }
  // Dereferences the issue without a null test, so it may only be called with a model and time for
  // which the table above expects BeforeRelease.
  const auto years = [&](std::string model, LocalTime t) {
    const Checked r = run({shot("C0001.MP4", model, t)}, now);
    return issue(r.devices[0], IssueKind::BeforeRelease)->release_year;
  };
  EXPECT_EQ(years("Pocket Cinema Camera 6K G2", at(2021, 6, 1)), 2022);
  EXPECT_EQ(years("HERO9 Black", at(2019, 6, 1)), 2020);
  EXPECT_EQ(years("Ninja V", at(2017, 6, 1)), 2018);
}

TEST(ClockCheck, CountsAndFirstInCheckOrder) {
  const LocalTime now = at(2024, 5, 1, 12);
  auto late = shot("C0002.MP4", "M", at(2025, 1, 3));
  auto later = shot("C0001.MP4", "M", at(2025, 1, 2));
  auto named = shot("C0003.MP4", "M", at(2024, 4, 1));
  // Name dates go through the same year test as capture times, so this file raises ImplausibleYear
  // although it was captured in 2024.
  named.info.name_date = at(1970, 1, 1);
  const Checked r = run({late, later, named}, now);
  const Issue* f = issue(r.devices[0], IssueKind::InFuture);
  ASSERT_TRUE(f);
  // One issue stands for the whole device and counts the files concerned, here the two dated 2025;
  // the April file is not in the count.
  EXPECT_EQ(f->count, 2u);
  // The file dated 2 January is passed second but is the earlier one, so this value shows that
  // first follows time order and not input order.
  EXPECT_EQ(f->first, at(2025, 1, 2));
  const Issue* y = issue(r.devices[0], IssueKind::ImplausibleYear);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->count, 1u);
  EXPECT_EQ(y->first, at(1970, 1, 1));  // the name date, not the file's time
}

TEST(ClockCheck, ZoneMismatchUnderFixedZones) {
  // Both zones are minutes east of UTC. An empty computer value means that the two agree at that
  // moment and no issue is expected.
  struct Case {
    const char* tz;
    int32_t camera;
    LocalTime t;
    std::optional<int32_t> computer;
  } cases[] = {
      {"Europe/Berlin", 60, at(2024, 7, 1, 9, 15), 120},
      {"Europe/Berlin", 60, at(2024, 1, 15, 9, 15), std::nullopt},
      {"Europe/Berlin", 120, at(2024, 7, 1, 9, 15), std::nullopt},
      // A camera time in the skipped hour compares with the zone before the gap, not +00:00.
      {"Europe/Berlin", 60, at(2024, 3, 31, 2, 30), std::nullopt},
      // The repeated hour reads as the earlier moment, still summer time.
      {"Europe/Berlin", 120, at(2024, 10, 27, 2, 30), std::nullopt},
      {"America/New_York", -300, at(2024, 7, 1, 12), -240},
      {"America/New_York", -300, at(2024, 3, 10, 2, 30), std::nullopt},
      {"Australia/Lord_Howe", 630, at(2024, 7, 1, 12), std::nullopt},
      {"Australia/Lord_Howe", 630, at(2024, 1, 15, 12), 660},
      {"UTC", 0, at(2024, 7, 1, 12), std::nullopt},
      {"UTC", 60, at(2024, 7, 1, 12), 0},
  };
  for (const auto& c : cases) {
    auto s = shot("DSC0001.JPG", "X-T5", c.t, MediaKind::Jpeg);
    s.info.zone = c.camera;
    // The computer's zone is taken at the capture time, not at the current time: in January 2025
    // Berlin is at 60 minutes, yet the July row expects 120.
    const Checked r = run({s}, at(2025, 1, 1), c.tz);
    const Issue* i = issue(r.devices[0], IssueKind::ZoneMismatch);
    SCOPED_TRACE(std::string(c.tz) + " " + format_time(c.t, "%F %T"));
    if (!c.computer) {
      EXPECT_FALSE(i);
      EXPECT_EQ(r.devices[0].zone_shift, std::nullopt);
      continue;
    }
    ASSERT_TRUE(i);
    EXPECT_EQ(i->camera_zone, c.camera);
    EXPECT_EQ(i->computer_zone, *c.computer);
    EXPECT_EQ(i->first, c.t);
    // The zones are in minutes and the shift is in seconds, what must be added to camera time to
    // get computer time. Lord Howe in January gives (660 - 630) * 60 = 1800; UTC against a camera
    // at 60 gives -3600.
    EXPECT_EQ(r.devices[0].zone_shift, (*c.computer - c.camera) * 60);
  }
}

TEST(ClockCheck, ZoneMismatchTakesFirstDifferingFileWithAZone) {
  auto jan = shot("A.JPG", "X", at(2024, 1, 10), MediaKind::Jpeg);
  jan.info.zone = 60;
  auto none = shot("B.JPG", "X", at(2024, 2, 10), MediaKind::Jpeg);
  auto jul = shot("C.JPG", "X", at(2024, 7, 10), MediaKind::Jpeg);
  jul.info.zone = 60;
  auto aug = shot("D.JPG", "X", at(2024, 8, 10), MediaKind::Jpeg);
  aug.info.zone = 0;
  // The files are passed latest first to show that the search runs in time order. January at 60
  // matches Berlin's winter time, February has no zone and is passed over, and July at 60 against
  // 120 is the first to differ. August would have given a shift of 7200 instead of 3600.
  const Checked r = run({aug, jul, none, jan}, at(2025, 1, 1), "Europe/Berlin");
  const Issue* i = issue(r.devices[0], IssueKind::ZoneMismatch);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->first, at(2024, 7, 10));
  EXPECT_EQ(i->camera_zone, 60);
  EXPECT_EQ(r.devices[0].zone_shift, 3600);
  // July and August both differ, but the device still gets a single issue.
  EXPECT_EQ(r.devices[0].issues.size(), 1u);
}

// The limit is inclusive and works in both directions. From noon on 1 May, 11:59 the next day is
// 23 h 59 min away and passes, while 13:00 the next day and 11:00 the day before are exactly 25
// hours away and are flagged.
TEST(ClockCheck, NameDateNeedsTwentyFiveHours) {
  for (auto [named, expect] :
       {std::pair{at(2024, 5, 2, 11, 59), false}, std::pair{at(2024, 5, 2, 13), true},
        std::pair{at(2024, 4, 30, 11), true}}) {
    auto s = shot("A.MOV", "M", at(2024, 5, 1, 12));
    s.info.name_date = named;
    const Checked r = run({s});
    const Issue* i = issue(r.devices[0], IssueKind::NameDate);
    EXPECT_EQ(i != nullptr, expect) << format_time(named, "%F %T");
    if (i) {
      EXPECT_EQ(i->named, named);
      EXPECT_EQ(i->dated, at(2024, 5, 1, 12));
      EXPECT_EQ(i->count, 1u);
    }
  }
  // The file-date fallback never counts.
  auto s = shot("A.MOV", "M", std::nullopt);
  // This is more than four years before the file's modified date, so only the missing capture time
  // can keep the issue from being raised.
  s.info.name_date = at(2020, 1, 5);
  s.file.modified = {1714557600, 0};
  EXPECT_FALSE(issue(run({s}).devices[0], IssueKind::NameDate));
}

// A file must be more than an hour older than the one numbered before it. With C0011 at 10:00,
// C0012 at 08:59 is 61 minutes older and is flagged; at 09:00 it is exactly 60 and is not. Folder
// and pattern must match too, while case and extension are ignored, and the single digit in CLIP1
// is too short to number a file.
TEST(ClockCheck, OlderThanNumberedPredecessor) {
  struct Case {
    std::vector<std::tuple<const char*, const char*, LocalTime>> files;  // name, folder, time
    std::optional<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {{{"C0011.MP4", "A", at(2024, 5, 1, 10)}, {"C0012.MP4", "A", at(2024, 5, 1, 8, 59)}},
       std::pair{"C0012.MP4", "C0011.MP4"}},
      {{{"C0011.MP4", "A", at(2024, 5, 1, 10)}, {"C0012.MP4", "A", at(2024, 5, 1, 9)}},
       std::nullopt},
      {{{"C0011.MP4", "A", at(2024, 5, 1, 10)}, {"C0012.MP4", "B", at(2024, 5, 1, 8)}},
       std::nullopt},
      // The last run of 3 to 5 digits numbers the file; the rest is its pattern.
      {{{"A012C003_240101_R1AB.MOV", "A", at(2024, 5, 1, 10)},
        {"A012C004_240101_R1AB.MOV", "A", at(2024, 5, 1, 8)}},
       std::pair{"A012C004_240101_R1AB.MOV", "A012C003_240101_R1AB.MOV"}},
      {{{"A012C003_240101_R1AB.MOV", "A", at(2024, 5, 1, 10)},
        {"A013C004_240101_R1AB.MOV", "A", at(2024, 5, 1, 8)}},
       std::nullopt},
      // Runs of eight or more digits are wildcards: other dates, same pattern.
      {{{"20240501_1234.WAV", "A", at(2024, 5, 1, 10)},
        {"20240502_1235.WAV", "A", at(2024, 5, 1, 8)}},
       std::pair{"20240502_1235.WAV", "20240501_1234.WAV"}},
      {{{"c0011.mp4", "A", at(2024, 5, 1, 10)}, {"C0012", "A", at(2024, 5, 1, 8)}},
       std::pair{"C0012", "c0011.mp4"}},
      {{{"CLIP1.MP4", "A", at(2024, 5, 1, 10)}, {"CLIP2.MP4", "A", at(2024, 5, 1, 8)}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<Shot> shots;
    for (const auto& [name, folder, t] : c.files)
      shots.push_back(shot(name, "M", t, MediaKind::Video, folder));
    const Checked r = run(shots);
    const Issue* i = issue(r.devices[0], IssueKind::OlderThan);
    SCOPED_TRACE(std::get<0>(c.files[1]));
    ASSERT_EQ(i != nullptr, c.expected.has_value());
    if (i) {
      EXPECT_EQ(i->file, c.expected->first);
      EXPECT_EQ(i->predecessor, c.expected->second);
    }
  }
  // A recording key numbers the files of one recording together.
  auto a = shot("GX010011.MP4", "M", at(2024, 5, 1, 10));
  a.file.recording = "GX0011";
  auto b = shot("GX010012.MP4", "M", at(2024, 5, 1, 8));
  b.file.recording = "GX0012";
  EXPECT_TRUE(issue(run({a, b}).devices[0], IssueKind::OlderThan));
}

// The issue needs a device with no capture time and no photo in it: one JPEG beside an audio file
// is enough to suppress it. Raw and JPEG share the noun "photo"; mixed sorts of media fall back to
// "file".
TEST(ClockCheck, NoClockDataAndNouns) {
  struct Case {
    std::vector<MediaKind> kinds;
    bool captured;
    bool no_clock;
    const char* noun;
  } cases[] = {
      {{MediaKind::Video, MediaKind::Video}, false, true, "clip"},
      {{MediaKind::Jpeg}, false, false, "photo"},
      {{MediaKind::Raw, MediaKind::Jpeg}, true, false, "photo"},
      {{MediaKind::Video, MediaKind::Audio}, false, true, "file"},
      {{MediaKind::Audio}, false, true, "recording"},
      {{MediaKind::Audio, MediaKind::Jpeg}, false, false, "file"},
      {{MediaKind::Video}, true, false, "clip"},
  };
  for (const auto& c : cases) {
    std::vector<Shot> shots;
    int n = 0;
    for (auto k : c.kinds) {
      // The counter gives each file its own name, because facts are keyed by path and equal names
      // would collapse into one entry.
      auto s = shot(fmt::format("F{:04}.X", n++), "M",
                    c.captured ? std::optional(at(2024, 5, 1, 10)) : std::nullopt, k);
      s.file.modified = {1714557600 + n, 0};
      shots.push_back(s);
    }
    const Checked r = run(shots);
    EXPECT_EQ(issue(r.devices[0], IssueKind::NoClockData) != nullptr, c.no_clock) << c.noun;
    EXPECT_STREQ(r.devices[0].noun, c.noun);
  }
}

// The result is whole seconds since midnight with frames dropped: 10:20:30:12 gives 10 * 3600 + 20
// * 60 + 30 = 37230. Outer spaces, a plus sign and a one-digit hour are accepted. A minus sign, an
// empty field, fewer than three fields, hour 24, or minute or second 60 gives no value.
TEST(ClockTcSeconds, Table) {
  struct Case {
    const char* tc;
    std::optional<int64_t> secs;
  } cases[] = {
      {"10:20:30:12", 37230},        {"10:20:30;12", 37230},
      {" 10:00:00:12 ", 36000},      {"+5:00:00", 18000},
      {"23:59:59", 86399},           {"10:20", std::nullopt},
      {"24:00:00:00", std::nullopt}, {"10:60:00:00", std::nullopt},
      {"10:00:60", std::nullopt},    {"-1:00:00", std::nullopt},
      {"+:00:00", std::nullopt},     {"10::00:00", std::nullopt},
      {"a:00:00", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tc_seconds(c.tc), c.secs) << c.tc;
}

// Clips of one device, each (stem, timecode, clock time); the device's files in check order.
std::vector<Issue> tc_issues(
    const std::vector<std::tuple<std::string, std::string, LocalTime>>& clips,
    std::vector<std::optional<std::string>> groups = {}) {
  std::vector<SourceFile> files;
  ClockFacts facts;
  std::vector<size_t> order;
  std::vector<LocalTime> times;
  for (size_t i = 0; i < clips.size(); ++i) {
    const auto& [stem, tc, t] = clips[i];
    auto f = scanned(stem + ".MOV");
    // The groups list may be shorter than the clips; clips past its end have no recording key and
    // count singly.
    if (i < groups.size()) f.recording = groups[i];
    ClockInfo info;
    // An empty string in a test stands for a clip without a timecode, so the field is left unset.
    if (!tc.empty()) info.timecode = tc;
    info.captured = t;
    facts[f.path] = info;
    files.push_back(f);
  }
  for (size_t i = 0; i < clips.size(); ++i) order.push_back(i);
  // The order holds indexes into files, and times must match it position by position. The sort is
  // stable, so clips with equal times stay in the order in which the test lists them.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::get<2>(clips[a]) < std::get<2>(clips[b]);
  });
  for (size_t i : order) times.push_back(std::get<2>(clips[i]));
  return timecode_issues(order, times, files, facts);
}

// A clip's offset is its timecode minus its clock time. Clips whose offsets lie close together
// form the consensus c; those more than five minutes from c are reported as TimecodeOff, and a c
// near a nonzero whole number of hours as TimecodeHours.
TEST(ClockTimecode, ConsensusOutliersAndWholeHours) {
  const auto t = [](unsigned h, unsigned m = 0, unsigned s = 0) { return at(2024, 5, 1, h, m, s); };
  {  // Offsets 0, 10, 3605: anchor 10 wins the tie, c = 10; the third clip is off by an hour.
    auto issues = tc_issues(
        {{"A", "10:00:00:00", t(10)}, {"B", "11:00:10:00", t(11)}, {"C", "13:00:05:00", t(12)}});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, IssueKind::TimecodeOff);
    EXPECT_EQ(issues[0].count, 1u);
    // The clip is 3605 - 10 = 3595 s from the consensus, which is reported rounded to whole
    // minutes.
    EXPECT_EQ(issues[0].offset, 3600);
    EXPECT_EQ(issues[0].file, "C.MOV");
    EXPECT_EQ(issues[0].timecode, "13:00:05:00");
    EXPECT_EQ(issues[0].first, t(12));
  }
  {  // All one hour ahead.
    // The last 05 is frames, not seconds, so both offsets are exactly 3600.
    auto issues = tc_issues({{"A", "11:00:00:00", t(10)}, {"B", "12:00:00:05", t(11)}});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, IssueKind::TimecodeHours);
    EXPECT_EQ(issues[0].offset, 3600);
  }
  {  // 1 h 59 min 50 s behind: c = -7190, h = -2.
    auto issues = tc_issues({{"A", "10:00:10:00", t(12)}, {"B", "11:00:10:00", t(13)}});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, IssueKind::TimecodeHours);
    // The reported value is the whole hour, not c itself; 10 s away from it is still near enough.
    EXPECT_EQ(issues[0].offset, -7200);
  }
  {  // Both kinds, TimecodeOff first; outliers counted, the earliest named.
    // A, B and C agree on 7200. D is off by hours and E by 340 s. D is listed before E but was
    // shot an hour after it, so naming E shows that the choice goes by time.
    auto issues = tc_issues({{"A", "12:00:00:00", t(10)},
                             {"B", "13:00:00:00", t(11)},
                             {"C", "14:00:00:00", t(12)},
                             {"D", "09:00:00:00", t(14)},
                             {"E", "15:05:40:00", t(13)}});
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].kind, IssueKind::TimecodeOff);
    EXPECT_EQ(issues[0].count, 2u);
    EXPECT_EQ(issues[0].file, "E.MOV");
    EXPECT_EQ(issues[0].offset, 360);  // 5 min 40 s off the consensus rounds to 6 min
    EXPECT_EQ(issues[1].kind, IssueKind::TimecodeHours);
    EXPECT_EQ(issues[1].offset, 7200);
  }
  // A common offset of ten minutes fails the whole-hour test: nothing, however far one is off.
  EXPECT_TRUE(
      tc_issues(
          {{"A", "10:10:00:00", t(10)}, {"B", "11:10:00:00", t(11)}, {"C", "18:00:00:00", t(12)}})
          .empty());
  // Exactly five minutes off is no outlier.
  EXPECT_TRUE(
      tc_issues(
          {{"A", "10:00:00:00", t(10)}, {"B", "11:00:00:00", t(11)}, {"C", "12:05:00:00", t(12)}})
          .empty());
  // 0 and 20: c = 20, no issue; 0 and 100: no cluster of two.
  EXPECT_TRUE(tc_issues({{"A", "10:00:00:00", t(10)}, {"B", "11:00:20:00", t(11)}}).empty());
  EXPECT_TRUE(tc_issues({{"A", "10:00:00:00", t(10)}, {"B", "11:01:40:00", t(11)}}).empty());
  // Two at 0 and two at 3600: no strict majority.
  EXPECT_TRUE(tc_issues({{"A", "10:00:00:00", t(10)},
                         {"B", "11:00:00:00", t(11)},
                         {"C", "13:00:00:00", t(12)},
                         {"D", "14:00:00:00", t(13)}})
                  .empty());
  // A single clip, unreadable timecodes.
  EXPECT_TRUE(tc_issues({{"A", "11:00:00:00", t(10)}, {"B", "11:00", t(11)}}).empty());
}

TEST(ClockTimecode, OffsetsWrapAroundMidnight) {
  // 23:59:50 against 00:00:05 is 15 s behind, not a day ahead; the third clip is an hour off.
  auto issues = tc_issues({{"A", "23:59:50:00", at(2024, 5, 1, 0, 0, 5)},
                           {"B", "10:00:00:00", at(2024, 5, 1, 10)},
                           {"C", "13:00:00:00", at(2024, 5, 1, 12)}});
  // The plain difference for the first clip is 86390 - 5 = 86385 s. Taken around midnight it
  // becomes -15, close enough to the second clip's 0 to form a consensus; without that no two
  // offsets would agree and nothing would be reported.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].kind, IssueKind::TimecodeOff);
  EXPECT_EQ(issues[0].file, "C.MOV");
}

TEST(ClockTimecode, FilesOfOneRecordingAreOneClip) {
  // The second chapter would be an outlier if it counted as a clip of its own.
  auto issues = tc_issues({{"GX010001", "10:00:00:00", at(2024, 5, 1, 10)},
                           {"GX020001", "15:00:00:00", at(2024, 5, 1, 10, 30)},
                           {"GX010002", "11:00:00:00", at(2024, 5, 1, 11)}},
                          {"GX0001", "GX0001", "GX0002"});
  // The first two files share a key and count once, with the first one's offset of 0. The second
  // chapter's 4.5 hours are dropped, and the two remaining clips agree.
  EXPECT_TRUE(issues.empty());
}

TEST(ClockCheck, TimecodeIssuesComeAfterOlderThan) {
  auto a = shot("C0011.MP4", "M", at(2024, 5, 1, 10));
  a.info.timecode = "11:00:00:00";
  auto b = shot("C0012.MP4", "M", at(2024, 5, 1, 8));
  b.info.timecode = "09:00:00:00";
  // The second clip is two hours older than its predecessor, and both timecodes run 3600 s ahead,
  // so this one device has cause for both issues.
  const Checked r = run({a, b});
  EXPECT_EQ(kinds(r.devices[0]),
            (std::vector<IssueKind>{IssueKind::OlderThan, IssueKind::TimecodeHours}));
}

}  // namespace
}  // namespace korvel::ingest::clock
