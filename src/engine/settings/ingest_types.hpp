// The enumerations and switches of the ingest section of the settings, shared by the settings
// model, the scanner, the planner and the copy engine. Names (for JSON and display) live with the
// settings reader and writer.
#pragma once

#include <cstdint>

namespace korvel::settings {

enum class SourceMode : uint8_t { Disks, Folders };
enum class OpenMode : uint8_t { AfterIngest, DontOpen };
enum class Verification : uint8_t { Transfer, Source, SourceAndDestination };
enum class Structure : uint8_t { Flatten, KeepCameraFolders };
enum class KindFilter : uint8_t { Raw, Jpeg, Both };
enum class LockFilter : uint8_t { Both, Locked, Unlocked };
enum class LogFormat : uint8_t { AscMhl, Csv };

// Which media types an ingest copies; each switch defaults to on.
struct MediaTypes {
  bool photos = true;
  bool video = true;
  bool audio = true;

  bool operator==(const MediaTypes&) const = default;
};

}  // namespace korvel::settings
