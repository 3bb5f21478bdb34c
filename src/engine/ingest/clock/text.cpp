// The sentences of clock issues and the short duration and range texts.
#include <cstdlib>

#include <fmt/format.h>

#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/clock/shift.hpp"

namespace korvel::ingest::clock {

namespace {

constexpr const char* kDateTime = "%d-%m-%Y %H:%M";
constexpr const char* kDate = "%d-%m-%Y";
constexpr const char* kClock = "%H:%M";

// The value is minutes east of UTC. Sign and magnitude are printed apart, because dividing a
// negative number would put a minus on both fields: -210 gives "-03:30". Widening to 64 bits first
// lets every `int32_t` be negated; zero prints as "+00:00".
std::string zone_text(int32_t minutes) {
  const int64_t m = minutes;
  const int64_t a = m < 0 ? -m : m;
  return fmt::format("{}{:02}:{:02}", m < 0 ? '-' : '+', a / 60, a % 60);
}

}  // namespace

// The plural is made by appending "s", so `noun` must be a singular with a regular plural. Zero
// takes the plural as well: "0 clips".
std::string count_phrase(uint64_t n, std::string_view noun) {
  return n == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", n, noun);
}

// Seconds are cut off, not rounded, and parts that are zero are left out: 93600 gives "1 d 2 h".
// The sign is lost too, so -5400 gives "1 h 30 min" and a caller that cares has to word the
// direction itself.
std::string duration_text(int64_t seconds) {
  // The magnitude of INT64_MIN does not fit; one second less changes no minute.
  const uint64_t s = seconds < 0 ? uint64_t(-(seconds + 1)) + 1 : uint64_t(seconds);
  const uint64_t m = s / 60;
  std::string out;
  if (s >= 86400) out += fmt::format("{} d", s / 86400);
  if (m % 1440 >= 60) out += fmt::format("{}{} h", out.empty() ? "" : " ", (m % 1440) / 60);
  // Minutes are also printed when nothing else was, so 0 or 59 seconds read "0 min" instead of
  // leaving a hole in the sentence.
  if (m % 60 > 0 || out.empty()) out += fmt::format("{}{} min", out.empty() ? "" : " ", m % 60);
  return out;
}

std::string range_text(const TimeRange& range) {
  // Calendar days are compared, not the length of the range: one that ends at 00:00 of the next
  // day already takes the long form with both dates.
  if (day_of(range.start) == day_of(range.end)) {
    return fmt::format("{}\u2013{} on {}", format_time(range.start, kClock),
                       format_time(range.end, kClock), format_time(range.start, kDate));
  }
  return fmt::format("{}\u2013{}", format_time(range.start, "%H:%M %d-%m-%Y"),
                     format_time(range.end, "%H:%M %d-%m-%Y"));
}

std::string Overlap::text(const std::vector<Device>& devices) const {
  const TimeRange& a = earlier;
  const TimeRange& b = later;
  std::string ranges;
  // The date may be written once only if all four ends fall on one day, which takes all three
  // tests. Otherwise each range goes through `range_text` and carries its own date or dates.
  if (day_of(a.start) == day_of(a.end) && day_of(b.start) == day_of(b.end) &&
      day_of(a.start) == day_of(b.start)) {
    ranges = fmt::format("{}\u2013{} vs. {}\u2013{} on {}", format_time(a.start, kClock),
                         format_time(a.end, kClock), format_time(b.start, kClock),
                         format_time(b.end, kClock), format_time(a.start, kDate));
  } else {
    ranges = fmt::format("{} vs. {}", range_text(a), range_text(b));
  }
  // Indices from another device list must not throw on the UI thread: such a name is left empty.
  auto name = [&](size_t i) -> std::string_view {
    return i < devices.size() ? std::string_view(devices[i].name) : std::string_view();
  };
  return fmt::format("{} and {} don't overlap: {}", name(earlier_device), name(later_device),
                     ranges);
}

// Which fields are read depends on `kind`, so whoever creates an issue must fill the ones its case
// uses. `noun` is the singular noun of the device's files.
std::string Issue::text(std::string_view noun) const {
  switch (kind) {
    case IssueKind::InFuture:
      return fmt::format("{} dated in the future ({})", count_phrase(count, noun),
                         format_time(first, kDateTime));
    case IssueKind::ImplausibleYear:
      return fmt::format("{} dated {}", count_phrase(count, noun), format_time(first, kDateTime));
    case IssueKind::BeforeRelease:
      return fmt::format("{} dated {}, before this model existed ({})", count_phrase(count, noun),
                         format_time(first, kDateTime), release_year);
    case IssueKind::ResetDate:
      return fmt::format("{} dated {}, a reset clock's date", count_phrase(count, noun),
                         format_time(first, kDateTime));
    case IssueKind::ZoneMismatch: {
      // Both zones are minutes east of UTC, so a positive difference means that the camera's clock
      // shows the later time: camera 120 and computer 60 read "1 h ahead". Equal zones would read
      // "behind", but the check raises this issue only for unequal ones.
      const int64_t diff = int64_t{camera_zone} - int64_t{computer_zone};
      return fmt::format(
          "Camera time zone {}, this computer {} on {}: times are {} {} (summer time left on, or "
          "set for another zone?)",
          zone_text(camera_zone), zone_text(computer_zone), format_time(first, kDate),
          duration_text(diff * 60), diff > 0 ? "ahead" : "behind");
    }
    case IssueKind::NameDate:
      return fmt::format("{} named {} but dated {}", count_phrase(count, noun),
                         format_time(named, kDateTime), format_time(dated, kDateTime));
    case IssueKind::OlderThan:
      return fmt::format("{} is older than {}: the clock was reset", file, predecessor);
    case IssueKind::TimecodeOff:
      return fmt::format("{} with a timecode {} off the clock ({}: TC {}, dated {})",
                         count_phrase(count, noun), duration_text(offset), file, timecode,
                         format_time(first, kDateTime));
    case IssueKind::TimecodeHours:
      // Here the sign of `offset` matters, as it is timecode minus file time: -3600 reads "1 h
      // behind the clip times".
      return fmt::format(
          "Timecode {} {} the {} times (the camera's zone without summer time, or another zone?)",
          duration_text(offset), offset < 0 ? "behind" : "ahead of", noun);
    case IssueKind::NoClockData:
      return "Times from file dates only \u00b7 the device has no clock metadata";
  }
  // Reached only when `kind` holds none of the values listed, since each case returns.
  return {};
}

}  // namespace korvel::ingest::clock
