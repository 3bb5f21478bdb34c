// The camera-clock check: the source files grouped by recording device, each device's files in
// time order, and the problems its clock shows (issues), with the timecode check of a device's
// clips.
//
// Pure computations over their arguments and this computer's zone rules (passed in as a
// `date::time_zone*`, null meaning this computer's zone). They run on the worker thread of the
// clock survey or of the prepare step; any thread is fine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/clock/facts.hpp"
#include "engine/ingest/clock/time.hpp"

namespace korvel::ingest::clock {

enum class IssueKind : uint8_t {
  InFuture,
  ImplausibleYear,
  BeforeRelease,
  ResetDate,
  ZoneMismatch,
  NameDate,
  OlderThan,
  TimecodeOff,
  TimecodeHours,
  NoClockData,
};

// One problem of a device's clock. Which fields are set depends on the kind:
//   InFuture, ImplausibleYear, ResetDate: count, first
//   BeforeRelease: count, first, release_year
//   ZoneMismatch: first, camera_zone, computer_zone (minutes east of UTC)
//   NameDate: count, named, dated
//   OlderThan: file, predecessor
//   TimecodeOff: file, timecode, count, offset, first
//   TimecodeHours: offset
//   NoClockData: nothing
struct Issue {
  IssueKind kind = IssueKind::NoClockData;
  uint64_t count = 0;
  LocalTime first{};
  int32_t release_year = 0;
  int32_t camera_zone = 0;
  int32_t computer_zone = 0;
  LocalTime named{};
  LocalTime dated{};
  std::string file;
  std::string predecessor;
  std::string timecode;
  int64_t offset = 0;  // seconds

  // The sentence the Ingest window shows; `noun` stands for the device's files ("clip").
  std::string text(std::string_view noun) const;

  bool operator==(const Issue&) const = default;
};

struct Device {
  std::optional<int64_t> zone_shift;  // with a ZoneMismatch: computer minus camera zone, seconds
  std::string key;                    // model lower-cased; empty for files without a model
  std::string name;                   // display name
  std::vector<size_t> files;          // indices into the checked list, in check order
  std::vector<LocalTime> times;       // time of each file of `files`
  std::vector<Issue> issues;          // at most one per kind, in kind order
  std::optional<std::string> serial;  // first serial found in input order
  const char* noun = "file";          // "clip", "file", "recording" or "photo"

  bool operator==(const Device&) const = default;
};

inline constexpr std::string_view kNoModelName = "Files without a camera model";

struct ReleaseYear {
  std::string_view model;  // lower case, found anywhere in the device name
  int32_t year;
};
// Searched in order; the first row whose text occurs in the lower-cased device name wins.
const std::vector<ReleaseYear>& model_release_dates();

// The devices of `files`, in ascending byte order of their keys. `now` is this computer's
// current wall-clock time; `zone` gives this computer's zone rules (null: this computer's).
// Sidecar files belong to no device. Never fails.
std::vector<Device> check(const std::vector<camera::SourceFile>& files, const ClockFacts& facts,
                          LocalTime now, const date::time_zone* zone = nullptr);

// Seconds since midnight of a timecode "hh:mm:ss[:;]ff"; frames are ignored.
std::optional<int64_t> tc_seconds(std::string_view timecode);

// The timecode issues of one device: TimecodeOff and/or TimecodeHours, in that order. `device`
// and `times` are the device's file indices and times in check order.
std::vector<Issue> timecode_issues(const std::vector<size_t>& device,
                                   const std::vector<LocalTime>& times,
                                   const std::vector<camera::SourceFile>& files,
                                   const ClockFacts& facts);

// "1 clip", "3 clips": a count and the noun of a device's files.
std::string count_phrase(uint64_t n, std::string_view noun);

// "{stem}.{ext}", or the stem alone without an extension.
std::string file_name(const camera::SourceFile& file);

}  // namespace korvel::ingest::clock
