/*
 * Converts between instants, wall-clock times, texts and calendar fields. The free zone functions
 * first replace a null zone by this computer's, then ask the tz database, and turn a failed lookup
 * into an offset of 0, because they must not throw. `ZoneRules` answers the same two questions for
 * batches: it keeps the last period found for each direction and goes back to the database only
 * when a time falls outside it. Both parsers check the shape of the text and leave the ranges of
 * the fields to `make_time`.
 */
#include "engine/ingest/clock/time.hpp"

#include <algorithm>
#include <limits>

#include "engine/util/time_zone.hpp"

namespace korvel::ingest::clock {

namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// True for an empty text as well; the parsers fix the length of what they pass. Plain comparisons
// keep the test independent of the locale.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Expects digits only, which the parsers check first. The parts are at most four digits long, so
// the value cannot overflow.
unsigned digits_value(std::string_view s) {
  unsigned v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// `locate_zone` throws when the database or the name is not found; null lets the `noexcept`
// callers go on.
const date::time_zone* utc_zone() noexcept {
  try {
    return date::locate_zone("UTC");
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

const date::time_zone* system_zone() noexcept {
  return tz::system_zone();
}

const date::time_zone* zone_or_system(const date::time_zone* zone) noexcept {
  return zone ? zone : system_zone();
}

int64_t local_zone(LocalTime t, const date::time_zone* zone) noexcept {
  zone = zone_or_system(zone);
  if (!zone) return 0;
  try {
    const date::local_info info = zone->get_info(date::floor<seconds>(t));
    // For `ambiguous` and `nonexistent` alike, `first` is the period that ends at the change:
    // the earlier moment of a repeated hour, and the offset in force just before a skipped one.
    return info.first.offset.count();
  } catch (...) {
    return 0;
  }
}

LocalTime to_local(date::sys_time<microseconds> t, const date::time_zone* zone) noexcept {
  zone = zone_or_system(zone);
  if (!zone) zone = utc_zone();
  if (zone) {
    try {
      const date::sys_info info = zone->get_info(t);
      return LocalTime{t.time_since_epoch() + info.offset};
    } catch (...) {
    }
  }
  // With no zone at all, or after a failed lookup, the count is returned as it is, which equals
  // reading the instant as UTC.
  return LocalTime{t.time_since_epoch()};
}

LocalTime to_local(FileTime t, const date::time_zone* zone) noexcept {
  // Saturate instead of overflowing for time stamps far outside any real file's range.
  constexpr int64_t kMaxSecs = std::numeric_limits<int64_t>::max() / 1'000'000 - 1;
  const int64_t secs = t.secs > kMaxSecs ? kMaxSecs : (t.secs < -kMaxSecs ? -kMaxSecs : t.secs);
  const microseconds us = seconds(secs) + microseconds(t.nanos / 1000);
  return to_local(date::sys_time<microseconds>(us), zone);
}

int64_t ZoneRules::local_zone(LocalTime t) {
  const int64_t secs = date::floor<seconds>(t).time_since_epoch().count();
  // The members start as an empty range (1 up to 0), so the first call always goes to the
  // database.
  if (secs >= local_lo_ && secs < local_hi_) return local_offset_;
  if (!zone_) return 0;
  try {
    const date::local_info info = zone_->get_info(date::floor<seconds>(t));
    // Only a time that occurs exactly once is kept. In a repeated or skipped hour two periods
    // meet, and the answer there does not hold for a whole range.
    if (info.result == date::local_info::unique) {
      const int64_t off = info.first.offset.count();
      const int64_t begin = info.first.begin.time_since_epoch().count();
      const int64_t end = info.first.end.time_since_epoch().count();
      constexpr int64_t kMargin = 86400;
      constexpr int64_t kLimit = int64_t{1} << 52;  // far beyond any date, safe to add to
      // The period's ends are instants; adding the offset turns them into wall-clock seconds. A
      // day is cut from both ends because wall-clock times close to a change may belong to two
      // periods or none. The clamp has to come before the addition, as an open-ended period can
      // have extreme ends. A period shorter than two days leaves an empty range, which simply
      // never matches.
      local_lo_ = std::clamp(begin, -kLimit, kLimit) + off + kMargin;
      local_hi_ = std::clamp(end, -kLimit, kLimit) + off - kMargin;
      local_offset_ = off;
    }
    return info.first.offset.count();
  } catch (...) {
    return 0;
  }
}

LocalTime ZoneRules::to_local(FileTime t) {
  // No margin is needed here: an instant, unlike a wall-clock time, lies in exactly one period, so
  // the period's own ends serve as they are.
  if (t.secs >= sys_lo_ && t.secs < sys_hi_) {
    return LocalTime{seconds(t.secs + sys_offset_) + microseconds(t.nanos / 1000)};
  }
  // The free function gives the result, and the lookup below only records the period for later
  // calls. If that lookup throws, the previous period stays valid. The name is qualified because
  // the member would hide the free function.
  const LocalTime local = ingest::clock::to_local(t, zone_);
  if (zone_) {
    try {
      const date::sys_info info = zone_->get_info(date::sys_seconds(seconds(t.secs)));
      sys_lo_ = info.begin.time_since_epoch().count();
      sys_hi_ = info.end.time_since_epoch().count();
      sys_offset_ = info.offset.count();
    } catch (...) {
    }
  }
  return local;
}

LocalTime local_now(const date::time_zone* zone) noexcept {
  const auto now = date::floor<microseconds>(std::chrono::system_clock::now());
  return to_local(now, zone);
}

std::optional<LocalTime> make_time(int64_t year, unsigned month, unsigned day, unsigned hour,
                                   unsigned minute, unsigned second) {
  // Must precede the cast: `date::year` holds 16 bits, so 67560 would otherwise wrap round to the
  // valid year 2024.
  if (year < -32767 || year > 32767) return std::nullopt;
  const date::year_month_day ymd{date::year(static_cast<int>(year)), date::month(month),
                                 date::day(day)};
  // `ok()` knows the length of each month and leap years, so 30 February is refused. A leap
  // second, written as second 60, is refused too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return LocalTime{date::local_days(ymd).time_since_epoch() + std::chrono::hours(hour) +
                   std::chrono::minutes(minute) + seconds(second)};
}

std::optional<LocalTime> parse_exif_time(std::string_view s) {
  // The length is tested first, which makes the indexing after it valid.
  if (s.size() != 19 || s[4] != ':' || s[7] != ':' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  const std::string_view parts[] = {s.substr(0, 4),  s.substr(5, 2),  s.substr(8, 2),
                                    s.substr(11, 2), s.substr(14, 2), s.substr(17, 2)};
  for (auto p : parts) {
    // Refuses signs and blanks inside a field. "0000:00:00 00:00:00" passes this test and gets
    // none from `make_time`, as month 0 does not exist.
    if (!all_digits(p)) return std::nullopt;
  }
  return make_time(digits_value(parts[0]), digits_value(parts[1]), digits_value(parts[2]),
                   digits_value(parts[3]), digits_value(parts[4]), digits_value(parts[5]));
}

std::optional<LocalTime> parse_compact_time(std::string_view s) {
  // Only the shape is settled here: "20240230120000" has 14 digits, yet `make_time` turns it down
  // for its day.
  if (s.size() != 14 || !all_digits(s)) return std::nullopt;
  return make_time(digits_value(s.substr(0, 4)), digits_value(s.substr(4, 2)),
                   digits_value(s.substr(6, 2)), digits_value(s.substr(8, 2)),
                   digits_value(s.substr(10, 2)), digits_value(s.substr(12, 2)));
}

std::string format_time(LocalTime t, const char* format) {
  // Without the floor, `%S` would print the microseconds as decimals.
  return date::format(format, date::floor<seconds>(t));
}

int year_of(LocalTime t) {
  return static_cast<int>(date::year_month_day(day_of(t)).year());
}

int64_t seconds_of_day(LocalTime t) {
  // `day_of` rounds down, so the difference is never negative, even before 1970: 23:00 on
  // 31-12-1969 gives 82800.
  return date::floor<seconds>(t - day_of(t)).count();
}

date::local_days day_of(LocalTime t) {
  return date::floor<date::days>(t);
}

}  // namespace korvel::ingest::clock
