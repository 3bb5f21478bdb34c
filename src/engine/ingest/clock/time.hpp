// Wall-clock date-times of the clock check, and this computer's time zone.
//
// A `LocalTime` is a date-time without zone, read as a wall-clock time (a camera's clock, or this
// computer's local time). It counts microseconds, which covers every four-digit year and a
// time shifted by the largest shift the Shift-times sheet accepts.
//
// Zones come from the system's tz database (date/tz). Functions that consult "this computer's"
// zone take an optional `const date::time_zone*`: null means the zone of this computer, so tests
// can fix a zone without touching the process environment. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>
#include <date/tz.h>

#include "engine/util/file_time.hpp"

namespace korvel::ingest::clock {

using LocalTime = date::local_time<std::chrono::microseconds>;

// The zone of this computer (tz::system_zone: `TZ` where it is set, else /etc/localtime), or null
// when the tz database cannot be read (callers then treat local time as UTC). Looked up at every
// call, so a change of the computer's zone is seen; batch operations look it up once per batch.
const date::time_zone* system_zone() noexcept;

// `zone` itself, or this computer's zone when `zone` is null (which may still be null).
const date::time_zone* zone_or_system(const date::time_zone* zone) noexcept;

// The offset east of UTC, in seconds, in force at the wall-clock time `t` of `zone` (this
// computer's zone when null). For a wall-clock time that occurs twice (the hour repeated when
// summer time ends) the earlier moment's offset, the one in force before the change. For a
// wall-clock time that does not occur (the hour skipped when summer time begins) the offset in
// force just before the gap, so such a time compares as the zone it was set in. 0 when no zone
// is known or the time cannot be converted. Never fails.
int64_t local_zone(LocalTime t, const date::time_zone* zone = nullptr) noexcept;

// The wall-clock time of the instant `t` (UTC) in `zone` (this computer's when null; UTC when
// none is known), with the rules valid at that instant.
LocalTime to_local(date::sys_time<std::chrono::microseconds> t,
                   const date::time_zone* zone = nullptr) noexcept;
LocalTime to_local(FileTime t, const date::time_zone* zone = nullptr) noexcept;

// `local_zone` and `to_local` over one zone with the last period found kept, for batches of
// nearby times. Not shared between threads.
class ZoneRules {
 public:
  explicit ZoneRules(const date::time_zone* zone = nullptr) : zone_(zone_or_system(zone)) {}
  const date::time_zone* zone() const { return zone_; }
  int64_t local_zone(LocalTime t);
  LocalTime to_local(FileTime t);

 private:
  const date::time_zone* zone_;
  // Local seconds well inside the last period found by a local lookup (a day away from its
  // changes), and its offset.
  int64_t local_lo_ = 1, local_hi_ = 0, local_offset_ = 0;
  // The last period found by an instant lookup, in sys seconds, and its offset.
  int64_t sys_lo_ = 1, sys_hi_ = 0, sys_offset_ = 0;
};

// The current wall-clock time of `zone` (this computer's when null).
LocalTime local_now(const date::time_zone* zone = nullptr) noexcept;

// A valid calendar date and time of day from its fields; none when a field is out of range.
std::optional<LocalTime> make_time(int64_t year, unsigned month, unsigned day, unsigned hour,
                                   unsigned minute, unsigned second);

// "%Y:%m:%d %H:%M:%S" over exactly the 19 bytes of `s` ("2024:05:01 10:00:00"); none when the
// text is not of that shape or not a valid date and time.
std::optional<LocalTime> parse_exif_time(std::string_view s);

// "%Y%m%d%H%M%S" over exactly 14 ASCII digits ("20240501123000"); none otherwise.
std::optional<LocalTime> parse_compact_time(std::string_view s);

// strftime-style formatting of a wall-clock time ("%d-%m-%Y %H:%M"); seconds are whole.
std::string format_time(LocalTime t, const char* format);

// Calendar fields of a wall-clock time.
int year_of(LocalTime t);
// Seconds since midnight, the fraction of a second dropped.
int64_t seconds_of_day(LocalTime t);
// The calendar day of `t`.
date::local_days day_of(LocalTime t);

}  // namespace korvel::ingest::clock
