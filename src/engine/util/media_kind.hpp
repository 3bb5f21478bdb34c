// Media kinds: the kind of a media file decided by its extension, its coarser media type, and the
// split of a file name at its last dot. Shared by the settings (templates per media type), the
// card scanner, the metadata catalogue, the media readers and the ingest. Plain values and pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvel {

// The kind of a media file, decided by its extension alone. Declaration order matters where kinds
// are sorted; an absent kind (std::nullopt) sorts before every kind.
enum class MediaKind : uint8_t { Raw, Jpeg, Video, Audio };

// The coarser grouping type: Raw and Jpeg are Photo.
enum class MediaType : uint8_t { Photo, Video, Audio };

constexpr MediaType media_type_of(MediaKind k) {
  switch (k) {
    case MediaKind::Raw:
    case MediaKind::Jpeg:
      return MediaType::Photo;
    case MediaKind::Video:
      return MediaType::Video;
    case MediaKind::Audio:
      return MediaType::Audio;
  }
  return MediaType::Video;
}

// The kind of a path by the extension of its last component (ASCII letters compared without case):
// arw cr2 nef gpr are Raw, jpg jpeg Jpeg, braw m2ts mov mp4 mxf mts Video, aiff aif wav bwf mp3 m4a
// Audio; anything else (dng, xml, lrv, ...) has no kind.
std::optional<MediaKind> kind_from_path(const std::filesystem::path& path);
// The same decision from a bare file name (bytes as stored).
std::optional<MediaKind> kind_from_name(std::string_view name);

// A file name split at its last ".". There is no extension when the name has no ".", when it is
// "..", or when its only "." is the first character (".wav" has none, "a.b.wav" has "wav"); a
// name ending in "." has an empty extension.
struct NameParts {
  std::string_view stem;                // the whole name when there is no extension
  std::optional<std::string_view> ext;  // without the dot
};
NameParts split_name(std::string_view name);

}  // namespace korvel
