/*
 * Checks how recording times of several devices are compared and corrected. Devices whose time
 * ranges lie apart are reported with a suggested shift and a sentence. A map from device key to
 * seconds moves the times, both in that comparison and when the times are laid out per file path.
 * Typed day, hour and minute fields are turned into seconds on their own.
 */
#include "engine/ingest/clock/shift.hpp"

#include <gtest/gtest.h>

#include "support/clock_fixtures.hpp"

namespace korvel::ingest::clock {
namespace {

using std::chrono::seconds;
using test::at;
using test::scanned;

// The name is built before the key is moved from, because it reads the key. files gets one index
// per time, so times[i] belongs to the file at files[i].
Device device(std::string key, std::vector<LocalTime> times) {
  Device d;
  d.name = key.empty() ? std::string(kNoModelName) : "Cam " + key;
  d.key = std::move(key);
  d.times = std::move(times);
  for (size_t i = 0; i < d.times.size(); ++i) d.files.push_back(i);
  return d;
}

TEST(ClockOverlaps, ReportsDevicesApartWithSuggestedHours) {
  const std::vector<Device> devices = {
      device("a", {at(2024, 5, 3, 9), at(2024, 5, 3, 11)}),
      device("b", {at(2024, 5, 3, 12, 30), at(2024, 5, 3, 15)}),
  };
  auto found = overlaps(devices, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].earlier_device, 0u);
  EXPECT_EQ(found[0].later_device, 1u);
  // The distance between the middles is rounded to the nearest whole hour: 3.75 h gives 4 h, which
  // is 14400 s. Further down, 4.75 h gives 5 h and 4.25 h gives 4 h.
  EXPECT_EQ(found[0].suggested, 14400);  // middles 10:00 and 13:45: 3.75 h
  EXPECT_EQ(found[0].text(devices),
            "Cam a and Cam b don't overlap: 09:00\u201311:00 vs. 12:30\u201315:00 on 03-05-2024");

  // A shift of B by +1 h moves its range; the suggestion follows.
  found = overlaps(devices, {{"b", 3600}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].later.start, at(2024, 5, 3, 13, 30));
  EXPECT_EQ(found[0].later.end, at(2024, 5, 3, 16));
  EXPECT_EQ(found[0].suggested, 18000);  // 4.75 h

  // Shifted before A: the order of the pair turns round.
  found = overlaps(devices, {{"b", -8 * 3600}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].earlier_device, 1u);
  EXPECT_EQ(found[0].later_device, 0u);
  EXPECT_EQ(found[0].suggested, 14400);  // middles 05:45 and 10:00: 4.25 h
  EXPECT_EQ(found[0].text(devices),
            "Cam b and Cam a don't overlap: 04:30\u201307:00 vs. 09:00\u201311:00 on 03-05-2024");
}

TEST(ClockOverlaps, GapLimits) {
  const auto a_end = at(2024, 5, 3, 10);
  // The gap runs from the end of A to the start of B. It is reported above 3600 s and up to 172800
  // s inclusive. At -60 B starts before A ends, so the ranges overlap.
  struct Case {
    int64_t gap;
    bool reported;
  } cases[] = {{3600, false}, {3601, true}, {172800, true}, {172801, false}, {-60, false}};
  for (const auto& c : cases) {
    const auto b = a_end + seconds(c.gap);
    const std::vector<Device> devices = {device("a", {at(2024, 5, 3, 9), a_end}),
                                         device("b", {b, b + seconds(600)})};
    EXPECT_EQ(overlaps(devices, {}).size(), c.reported ? 1u : 0u) << c.gap;
  }
}

TEST(ClockOverlaps, DevicesWithoutRange) {
  // B starts 6 h after 09:00, which is within the reported gaps, so the silence below comes from a
  // missing range and not from the distance.
  const auto b = device("b", {at(2024, 5, 3, 15)});
  // A day or more of recordings, no model, no times: never part of an overlap.
  for (const Device& a : {device("a", {at(2024, 5, 2, 9), at(2024, 5, 3, 9)}),
                          device("", {at(2024, 5, 3, 9)}), device("a", {})}) {
    EXPECT_TRUE(overlaps({a, b}, {}).empty());
  }
  // A span one second short of 24 h still counts as a range.
  EXPECT_EQ(overlaps({device("a", {at(2024, 5, 2, 9), at(2024, 5, 3, 8, 59, 59)}), b}, {}).size(),
            1u);
  EXPECT_TRUE(overlaps({}, {}).empty());
}

TEST(ClockOverlaps, TextAcrossDays) {
  const std::vector<Device> devices = {
      device("a", {at(2024, 5, 3, 22), at(2024, 5, 4, 1)}),
      device("b", {at(2024, 5, 4, 9), at(2024, 5, 4, 10)}),
  };
  const auto found = overlaps(devices, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text(devices),
            "Cam a and Cam b don't overlap: 22:00 03-05-2024\u201301:00 04-05-2024 vs. "
            "09:00\u201310:00 on 04-05-2024");
  // Indices from another list give empty names rather than an exception.
  EXPECT_EQ(found[0].text({}).substr(0, 20), " and  don't overlap:");
}

TEST(ClockApply, ShiftsDeviceTimesIntoBothMaps) {
  std::vector<camera::SourceFile> files = {scanned("A1.MP4"), scanned("A2.MP4"), scanned("B1.MP4")};
  ClockFacts facts;
  facts[files[0].path].captured = at(2024, 5, 1, 10);
  facts[files[1].path] = {};  // no capture time: the device's derived time is used
  facts[files[2].path].captured = at(2024, 5, 1, 12);
  Device a = device("a", {at(2024, 5, 1, 10), at(2024, 5, 1, 10, 30)});
  // Indices into files, paired by position with a.times: A2.MP4 has no capture time, so it takes
  // 10:30 from a.times[1] and lands on 09:30.
  a.files = {0, 1};
  Device b = device("b", {at(2024, 5, 1, 12)});
  b.files = {2};
  const auto applied = apply(files, facts, {a, b}, {{"a", -3600}, {"b", 0}});
  EXPECT_EQ(applied.capture_times.size(), 3u);
  EXPECT_EQ(applied.capture_times.at(files[0].path), at(2024, 5, 1, 9));
  EXPECT_EQ(applied.capture_times.at(files[1].path), at(2024, 5, 1, 9, 30));
  EXPECT_EQ(applied.capture_times.at(files[2].path), at(2024, 5, 1, 12));
  EXPECT_EQ(applied.shifted.size(), 2u);
  EXPECT_EQ(applied.shifted.at(files[1].path), at(2024, 5, 1, 9, 30));
  // A shift of 0 keeps the capture time but does not count as shifted.
  EXPECT_FALSE(applied.shifted.contains(files[2].path));

  // Without a shift, the file that has no capture time gets no entry, hence two and not three.
  const auto none = apply(files, facts, {a, b}, {});
  EXPECT_EQ(none.capture_times.size(), 2u);
  EXPECT_TRUE(none.shifted.empty());
}

// Each field has its own sign and an empty one counts as 0: -1 day and 2 hours is -86400 + 7200 =
// -79200. The limit of 100000 holds per field, not for the sum, and one bad field voids the whole
// result.
TEST(ClockParseOffset, Table) {
  struct Case {
    const char* d;
    const char* h;
    const char* m;
    std::optional<int64_t> secs;
  } cases[] = {
      {"", "2", "", 7200},
      {"\u22121", "", "", -86400},
      {"-1", "2", "", -79200},
      {" +3 ", "", "", 259200},
      {"-", "+", " ", 0},
      {"", "", "\u221230", -1800},
      {"100000", "100000", "100000", 9006000000},
      {"-100000", "", "", -8640000000},
      {"1.5", "", "", std::nullopt},
      {"100001", "", "", std::nullopt},
      {"", "-100001", "", std::nullopt},
      {"99999999999999999999", "", "", std::nullopt},
      {"--1", "", "", std::nullopt},
      {"1 2", "", "", std::nullopt},
      {"", "x", "", std::nullopt},
      {"", "", "\u2212", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_offset(c.d, c.h, c.m), c.secs) << c.d << "|" << c.h << "|" << c.m;
  }
}

}  // namespace
}  // namespace korvel::ingest::clock
