/*
 * Compares the sentences built for clock issues, durations and time ranges with their exact
 * wording. An issue carries only the facts of its kind, and the noun for the recordings is passed
 * in when the text is made. Dates read day first and times stop at the minute.
 */
#include <gtest/gtest.h>

#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/clock/shift.hpp"
#include "support/clock_fixtures.hpp"

namespace korvel::ingest::clock {
namespace {

using test::at;

// Only the kind is set, so each case below fills in just the fields that its sentence uses.
Issue make(IssueKind kind) {
  Issue i;
  i.kind = kind;
  return i;
}

TEST(ClockIssueText, EverySentence) {
  struct Case {
    Issue issue;
    const char* noun;
    const char* text;
  };
  std::vector<Case> cases;
  // The issue is copied into the table, so i can be changed and added again without touching
  // earlier cases.
  auto add = [&](Issue i, const char* noun, const char* text) { cases.push_back({i, noun, text}); };

  Issue i = make(IssueKind::InFuture);
  i.count = 1;
  i.first = at(2025, 6, 1, 10);
  add(i, "clip", "1 clip dated in the future (01-06-2025 10:00)");

  i = make(IssueKind::ImplausibleYear);
  i.count = 3;
  i.first = at(1970, 1, 1);
  add(i, "clip", "3 clips dated 01-01-1970 00:00");
  // Only the count and the noun change here; the 1970 date is carried over from the case before.
  i.count = 2;
  add(i, "recording", "2 recordings dated 01-01-1970 00:00");

  i = make(IssueKind::BeforeRelease);
  i.count = 4;
  i.first = at(2015, 1, 2, 10, 30);
  i.release_year = 2016;
  add(i, "photo", "4 photos dated 02-01-2015 10:30, before this model existed (2016)");

  i = make(IssueKind::ResetDate);
  i.count = 1;
  // The 59 seconds are cut off and not rounded: 00:05:59 reads 00:05.
  i.first = at(2000, 1, 1, 0, 5, 59);
  add(i, "file", "1 file dated 01-01-2000 00:05, a reset clock's date");

  i = make(IssueKind::ZoneMismatch);
  i.first = at(2024, 7, 1, 9, 15);
  // Zones are minutes from UTC, and the error is camera minus computer: 60 - 120 = -60, so the
  // times are 1 h behind. Below, -300 - (-360) = 60 gives 1 h ahead, and -570 - 630 = -1200 gives
  // 20 h behind.
  i.camera_zone = 60;
  i.computer_zone = 120;
  add(i, "clip",
      "Camera time zone +01:00, this computer +02:00 on 01-07-2024: times are 1 h behind (summer "
      "time left on, or set for another zone?)");
  i.camera_zone = -300;
  i.computer_zone = -360;
  add(i, "clip",
      "Camera time zone -05:00, this computer -06:00 on 01-07-2024: times are 1 h ahead (summer "
      "time left on, or set for another zone?)");
  i.camera_zone = 330;
  i.computer_zone = 0;
  add(i, "clip",
      "Camera time zone +05:30, this computer +00:00 on 01-07-2024: times are 5 h 30 min ahead "
      "(summer time left on, or set for another zone?)");
  i.camera_zone = -570;
  i.computer_zone = 630;
  add(i, "clip",
      "Camera time zone -09:30, this computer +10:30 on 01-07-2024: times are 20 h behind (summer "
      "time left on, or set for another zone?)");

  i = make(IssueKind::NameDate);
  i.count = 2;
  i.named = at(2024, 5, 3, 8);
  i.dated = at(2024, 5, 1, 12, 1);
  add(i, "clip", "2 clips named 03-05-2024 08:00 but dated 01-05-2024 12:01");

  i = make(IssueKind::OlderThan);
  i.file = "C0012.MP4";
  i.predecessor = "C0011.MP4";
  add(i, "clip", "C0012.MP4 is older than C0011.MP4: the clock was reset");

  i = make(IssueKind::TimecodeOff);
  i.count = 2;
  i.offset = 3600;
  i.file = "C0003.MP4";
  i.timecode = "11:00:05:00";
  i.first = at(2024, 5, 1, 10);
  add(i, "clip",
      "2 clips with a timecode 1 h off the clock (C0003.MP4: TC 11:00:05:00, dated 01-05-2024 "
      "10:00)");

  i = make(IssueKind::TimecodeHours);
  // The sign only picks the word: negative reads behind, positive ahead, and the duration itself
  // is printed without a sign.
  i.offset = -7200;
  add(i, "clip",
      "Timecode 2 h behind the clip times (the camera's zone without summer time, or another "
      "zone?)");
  i.offset = 3600;
  add(i, "recording",
      "Timecode 1 h ahead of the recording times (the camera's zone without summer time, or "
      "another zone?)");

  add(make(IssueKind::NoClockData), "clip",
      "Times from file dates only \u00b7 the device has no clock metadata");

  for (const auto& c : cases) EXPECT_EQ(c.issue.text(c.noun), c.text);
}

// Parts that are zero are left out, except that anything under a minute reads 0 min. INT64_MIN is
// in the table because its positive value does not fit in int64_t, so a plain negation would
// overflow.
TEST(ClockDurationText, Table) {
  struct Case {
    int64_t s;
    const char* text;
  } cases[] = {
      {0, "0 min"},
      {59, "0 min"},
      {60, "1 min"},
      {3600, "1 h"},
      {3660, "1 h 1 min"},
      {5400, "1 h 30 min"},
      {-5400, "1 h 30 min"},
      {7200, "2 h"},
      {86400, "1 d"},
      {86460, "1 d 1 min"},
      {90000, "1 d 1 h"},
      {90061, "1 d 1 h 1 min"},
      {INT64_MIN, "106751991167300 d 15 h 30 min"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.s), c.text) << c.s;
}

TEST(ClockRangeText, SameDayAndAcrossMidnight) {
  // The day is written once when both ends share it, otherwise after each time. The end at
  // 11:40:59 reads 11:40.
  EXPECT_EQ(range_text({at(2024, 5, 3, 9, 10), at(2024, 5, 3, 11, 40, 59)}),
            "09:10\u201311:40 on 03-05-2024");
  EXPECT_EQ(range_text({at(2024, 5, 3, 23, 10), at(2024, 5, 4, 1, 40)}),
            "23:10 03-05-2024\u201301:40 04-05-2024");
}

}  // namespace
}  // namespace korvel::ingest::clock
