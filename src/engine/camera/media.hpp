// The SourceFile record: one file found on a card, drive or folder, the unit of
// planning, clock checking and copying. Plain values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/util/file_time.hpp"
#include "engine/util/media_kind.hpp"

namespace korvel::camera {

struct SourceFile {
  std::filesystem::path path;            // full path as found
  std::string folder;                    // camera folder relative to the source, "/"-joined
  std::string stem;                      // name without its last extension (lossy UTF-8)
  std::string ext;                       // extension without the dot, case kept; may be empty
  std::optional<std::string> recording;  // key shared by the files of one recording or take
  FileTime modified;                     // modification time
  std::optional<FileTime> started;       // start of the recording when the scan knows it
  uint64_t size = 0;                     // bytes
  bool sidecar = false;                  // companion file taken along with a media file
  bool locked = false;                   // no write permission bit, or the immutable flag
  MediaKind kind = MediaKind::Raw;       // for a sidecar: the kind of its media file

  bool operator==(const SourceFile&) const = default;
};

}  // namespace korvel::camera
