// Capture times read from the photos' own headers, without ExifTool: what a freshly opened tab
// sorts by capture time with while ExifTool still reads the folder's tags.
//
// A header time is given only where it is certainly the value the metadata read will set: the
// one EXIF DateTimeOriginal of a JPEG or of a TIFF-based raw file (ARW, CR2, NEF, GPR), written
// in the standard form. Whatever could make ExifTool's value differ (a second, different
// DateTimeOriginal, an XMP packet or a Photoshop block that may hold one, a date in another form,
// a header that cannot be walked) gives none, and that file waits for ExifTool. Clips and
// recordings always wait. Pure reads of the files; any thread. Nothing fails: a file that cannot
// be opened or read gives none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "engine/ingest/clock/time.hpp"
#include "engine/project/bundle.hpp"
#include "engine/util/media_kind.hpp"

namespace korvel::project {

// The DateTimeOriginal of the file at `path` as the metadata read gives it
// (`ingest::capture_time`), when its header shows it for certain; else none.
std::optional<ingest::clock::LocalTime> header_capture_time(const fs::path& path, MediaKind kind);

// One file whose header is read: its path (none: nothing to read) and kind.
struct HeaderFile {
  const fs::path* path = nullptr;
  MediaKind kind = MediaKind::Raw;
};

// The header capture time of `count` files, the i-th given by `file_of(i)` (called from the
// reading threads, so it must be safe to call at once from several), read on up to `threads`
// threads (at least one); `stop` as below.
std::vector<std::optional<ingest::clock::LocalTime>> header_capture_times(
    size_t count, const std::function<HeaderFile(size_t)>& file_of, unsigned threads,
    const std::function<bool()>& stop = {});

// The header capture time of each bundle's primary file, by bundle index, read on up to
// `threads` threads (at least one). `stop`, asked before each file (from any of those threads),
// ends the reads early when it gives true: the remaining bundles get none.
std::vector<std::optional<ingest::clock::LocalTime>> header_capture_times(
    const std::vector<Bundle>& bundles, unsigned threads, const std::function<bool()>& stop = {});

}  // namespace korvel::project
