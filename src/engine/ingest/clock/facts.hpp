// Clock facts: what each source file's metadata says about when, in which zone and on which
// device it was recorded, read through ExifTool before an ingest and for the clock survey.
//
// `read_clock` blocks on ExifTool; call it on a worker thread. Everything else here is a pure
// function of its arguments (plus this computer's zone where a function says so); any thread.
// Log target: korvel::ingest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/camera/media.hpp"
#include "engine/ingest/clock/time.hpp"
#include "engine/util/error.hpp"

namespace korvel::metadata {
class ExifTool;
}

namespace korvel::ingest {

// What ExifTool returns for one file: a JSON object from tag name (without group) to its raw
// value ("-json -n": numeric tags are JSON numbers).
using TagMap = nlohmann::json;

struct ClockInfo {
  std::optional<std::string> model;           // device model as the metadata gives it, trimmed
  std::optional<std::string> serial;          // device serial number
  std::optional<std::string> timecode;        // start timecode "hh:mm:ss:ff" (";" before ff for DF)
  std::optional<int32_t> zone;                // the device's zone, minutes east of UTC
  std::optional<clock::LocalTime> captured;   // capture time on the device's own clock
  std::optional<clock::LocalTime> name_date;  // date-time written into the clip's name or clip id

  bool operator==(const ClockInfo&) const = default;
};

// Exact path keys: two paths are one key when their texts are equal byte for byte. The hash is
// deliberately not noexcept, so the standard library keeps each node's hash instead of hashing
// path texts again while it walks a bucket.
struct PathHash {
  size_t operator()(const std::filesystem::path& p) const {
    return std::hash<std::string_view>{}(p.native());
  }
};
struct PathEq {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept {
    return a.native() == b.native();
  }
};

// Clock facts by the source file's full path.
using ClockFacts = std::unordered_map<std::filesystem::path, ClockInfo, PathHash, PathEq>;

// The clock facts one whole read gave (`read_clock_whole`) with the files it read, their sizes
// and times as scanned then: what a later read of the same source may take instead of asking
// ExifTool again for the files that have not changed. Shared read-only between threads.
struct KnownClocks {
  std::vector<camera::SourceFile> files;
  ClockFacts facts;
};

// The 24 tags requested for the clock facts, in request order.
const std::vector<std::string>& clock_tags();

// The text of a tag: a JSON text trimmed of white space, any other value as its JSON rendering;
// none when the tag is absent or the text is empty.
std::optional<std::string> tag_text(const TagMap& tags, std::string_view name);

// A zone written "+hh:mm", "-hhmm", "+0530 CET" …: minutes east of UTC, none when the text does
// not start with '+' or '-' or its digits are not exactly four.
std::optional<int32_t> parse_zone(std::string_view text);

// The capture time of a file from its tags: "DateTimeOriginal"; for video also "CreationDate",
// "CreationDateValue" and then "CreateDate" converted from UTC to the wall-clock time of `zone`
// (this computer's when null), except for GoPro cameras, whose "CreateDate" is local already.
std::optional<clock::LocalTime> capture_time(MediaKind kind, const TagMap& tags,
                                             const date::time_zone* zone = nullptr);

// The start timecode a clip's tags give: "_StartTimecode" (added from the clip's QuickTime
// timecode track), else the LTC change value, else a Broadcast WAVE time reference at its
// timecode rate (SMPTE drop-frame numbering with the "DF" flag).
std::optional<std::string> start_timecode(const TagMap& tags);

// The clock facts of one file from its tag map.
ClockInfo clock_info(const camera::SourceFile& file, const TagMap& tags,
                     const date::time_zone* zone = nullptr);

// What `read_clock` uses of the metadata layer and the media engine.
struct ClockSources {
  // ExifTool::read of the pool: one optional tag map per path, in path order. Empty when
  // ExifTool has not started or was not found.
  std::function<Result<std::vector<std::optional<TagMap>>>(
      const std::vector<std::filesystem::path>& paths, const std::vector<std::string>& tags)>
      read;
  // The start timecode of a QuickTime/MP4/BRAW file's timecode track; may be empty.
  std::function<std::optional<std::string>(const std::filesystem::path&)> track_timecode;
};

// The sources of the running program: the pool's `read` (a file the pool could not ask about
// counts as one ExifTool returned nothing for) and the QuickTime timecode-track reader of the
// media engine. A null pool gives empty sources.
ClockSources exiftool_sources(std::shared_ptr<metadata::ExifTool> pool);

// The clock facts of every non-sidecar file, read with one ExifTool request. Without ExifTool,
// or when the request fails (logged as "cannot read capture dates: {}"), an empty map. Blocking.
ClockFacts read_clock(const ClockSources& sources, const std::vector<camera::SourceFile>& files,
                      const date::time_zone* zone = nullptr);
ClockFacts read_clock(std::shared_ptr<metadata::ExifTool> pool,
                      const std::vector<camera::SourceFile>& files,
                      const date::time_zone* zone = nullptr);
// The same read, none when there was nothing to read with or the request failed (logged as
// above): a map that holds every file ExifTool answered for.
std::optional<ClockFacts> read_clock_whole(const ClockSources& sources,
                                           const std::vector<camera::SourceFile>& files,
                                           const date::time_zone* zone = nullptr);

}  // namespace korvel::ingest
