// Device overlaps and time shifts: pairs of devices whose recording ranges lie apart (with a
// suggested correction in whole hours), the user's per-device time shifts applied to the capture
// times used for planning, the parser of a Shift-times row, and two short texts.
//
// Pure functions; `apply` runs on the UI thread (preview) and on the prepare worker, the others
// on the UI thread. Nothing here is shared.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/clock/facts.hpp"

namespace korvel::ingest::clock {

// Device key → signed seconds; positive moves a device's times later, 0 means no shift.
using ShiftMap = std::map<std::string, int64_t>;

struct TimeRange {
  LocalTime start{};
  LocalTime end{};
  bool operator==(const TimeRange&) const = default;
};

struct Overlap {
  TimeRange earlier;
  TimeRange later;
  size_t earlier_device = 0;  // index into the device list given to `overlaps`
  size_t later_device = 0;
  int64_t suggested = 0;  // seconds, a multiple of 3600

  // "{earlier} and {later} don't overlap: …"; `devices` is the list the overlap came from.
  std::string text(const std::vector<Device>& devices) const;

  bool operator==(const Overlap&) const = default;
};

// Pairs of devices (each recording within one day) whose ranges are more than one hour and at
// most 48 hours apart, after the shifts.
std::vector<Overlap> overlaps(const std::vector<Device>& devices, const ShiftMap& shifts);

// "09:10–11:40 on 03-05-2024", or "23:10 03-05-2024–01:40 04-05-2024" across days.
std::string range_text(const TimeRange& range);

// "1 d 1 h 1 min" of the magnitude of `seconds`; "0 min" under a minute.
std::string duration_text(int64_t seconds);

using TimeMap = std::unordered_map<std::filesystem::path, LocalTime, PathHash, PathEq>;

struct Applied {
  TimeMap capture_times;  // every file with a capture time, shifted where its device is
  TimeMap shifted;        // only the files of shifted devices, with their new times
};

Applied apply(const std::vector<camera::SourceFile>& files, const ClockFacts& facts,
              const std::vector<Device>& devices, const ShiftMap& shifts);

// The seconds of a Shift-times row from its days, hours and minutes texts: whole numbers, each
// from -100000 to 100000, optionally signed ('-' or U+2212); an empty field counts as 0.
std::optional<int64_t> parse_offset(std::string_view days, std::string_view hours,
                                    std::string_view minutes);

}  // namespace korvel::ingest::clock
