// Clip metadata: fills a freshly grouped folder's bundles from one ExifTool read of their primary
// files, helped by the folder's sort-cache document (unchanged files are not read again), the
// QuickTime timecode track, the durations of further chapter files and the bundles' XMP sidecars.
//
// Runs on the open-project job's worker thread, which owns the bundles; the ExifTool reads block
// it. The sort cache is shared and takes no lock (see SortCache).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/media/sort_cache.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/project/bundle.hpp"
#include "engine/project/tags.hpp"

namespace korvel::project {

// The 76 tags asked for each uncached primary file, in request order. The sort cache keeps what
// they gave; a change to them raises `media::sort_cache::version`, so that entries cached without a
// tag now asked for are read again.
const std::vector<std::string>& metadata_tags();

// The modification time of a file (links followed) in nanoseconds since 1970; nothing when its
// status cannot be read, the time lies before 1970 or does not fit in 64 bits.
struct FileKey {
  std::string name;
  uint64_t size = 0;
  std::optional<uint64_t> mtime;
};
FileKey file_key(const Bundle& bundle);

// Sets the bundle's fields from its primary file's tag map (the metadata read's field rules).
void apply_tags(Bundle& bundle, const TagMap& tags);
// Sets rating, label, orientation and the slate from the bundle's XMP sidecar tags.
void apply_sidecar(Bundle& bundle, const TagMap& tags);

// Fills `bundles` (changed in place). Fails with the error of the first ExifTool read that
// failed: before any bundle changed (primary files), after the fields were set (chapters; the
// cache is then not written) or after the cache was written (sidecars). `stop` ends the reads
// early (Stopped) once it says so: the program is ending and nobody will show the folder.
metadata::ExifResult<void> read_metadata(const std::filesystem::path& folder,
                                         std::vector<Bundle>& bundles, metadata::ExifTool& exiftool,
                                         const media::SortCache& sort_cache,
                                         const metadata::StopFn& stop = {});

}  // namespace korvel::project
