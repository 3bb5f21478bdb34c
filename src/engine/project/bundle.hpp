// Bundles: the files of one shot or recording grouped into one item of a contact-sheet tab (a raw
// photo with its JPEG, a clip with its chapters and camera sidecars, the tracks of one take).
//
// Grouping and sidecar matching run on the open-project job's worker; the bundle operations on the
// UI thread. Everything here works on values its caller owns; no shared state, nothing fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ingest/clock/time.hpp"
#include "engine/project/records.hpp"
#include "engine/util/media_kind.hpp"

namespace korvel::project {

namespace fs = std::filesystem;

// Slate values from the bundle's XMP sidecar or from the user; they win over the same values in
// `MediaInfo`. Unset: neither gave a value. Texts are trimmed and never empty.
struct Slate {
  std::optional<std::string> scene;
  std::optional<std::string> take;
  std::optional<bool> good_take;

  bool operator==(const Slate&) const = default;
};

struct Bundle {
  std::string stem;             // primary file's name without its last extension (lossy)
  fs::path folder;              // the folder holding the members
  std::vector<fs::path> files;  // members in member order; the first is the primary; never empty
  fs::path xmp;                 // the matched sidecar, else the primary path with ".xmp"
  ExifSummary exif;
  std::optional<std::pair<uint64_t, uint64_t>> preview;  // embedded preview (offset, length)
  std::optional<double> duration;                        // seconds
  MediaInfo media;
  Slate slate;
  uint64_t size = 0;  // all members, bytes
  std::optional<ingest::clock::LocalTime> captured;
  bool selected = false;
  bool circled = false;  // the clip's own metadata marks a good take
  MediaKind kind = MediaKind::Raw;
  uint8_t label = 0;        // 0 none, 1 red, 2 yellow, 3 green, 4 blue, 5 purple
  uint8_t rating = 0;       // 0 to 5
  uint8_t orientation = 1;  // EXIF 1 to 8

  bool is_photo() const { return media_type_of(kind) == MediaType::Photo; }

  // The primary file's name with extension (lossy); empty when it has none.
  std::string primary_name() const;
  // The distinct upper-cased extensions of the media members, joined with "+" ("ARW+JPG").
  std::string badge() const;
  // The extensions of all members as written, members without one skipped.
  std::vector<std::string> exts() const;
  // The slate's take, else the take the clip's metadata holds.
  std::optional<std::string> take() const;
  // Catalogue field key → trimmed, non-empty value from `media` (and "good_take" when circled).
  std::map<std::string, std::string> production_defaults() const;
  // Applies "slate_scene", "slate_take" and "good_take"; other keys are ignored.
  void set_slate(const std::map<std::string, std::string>& values);

  bool operator==(const Bundle&) const = default;
};

// One media or companion file of the opened folder with its size.
struct AcceptedFile {
  fs::path path;
  uint64_t size = 0;
};

// An ".amf" or ".sidecar" file, or a Sony clip's "…M01.XML" (extension compared without ASCII
// case; an extension that is not valid UTF-8 never counts).
bool is_companion(const fs::path& path);

// The name a file groups under (lower-cased): the GoPro or dated Z CAM recording key of a clip,
// the Zoom F6 take of a track, a Sony XML's clip name, else the stem.
std::string group_name(const fs::path& path);

// The number a file name carries ("DSC01234" → 1234, "C0001_01" → 1); none without digits or
// above the 32-bit range.
std::optional<uint32_t> frame_number(std::string_view stem);

// Groups the accepted files (any order) into bundles, in key order: folder, group name, then
// photo, video, audio. A group of companion files only yields no bundle.
std::vector<Bundle> group(const std::vector<AcceptedFile>& files);

// Gives every bundle whose stem matches a candidate's (Unicode lower-cased) that sidecar as
// `xmp`; of two candidates of one lower-cased stem the later wins.
void match_sidecars(std::vector<Bundle>& bundles, const std::vector<fs::path>& sidecars);

// The track names of a Zoom F6 description ("zTRK1=Lav" lines), in track-number order.
std::vector<std::string> f6_track_names(std::string_view description);

}  // namespace korvel::project
