/*
 * Decides a media kind from name text alone, without touching the disk: a path is cut to its last
 * component, split at the last dot, and the lower-cased extension is matched against fixed lists.
 */
#include "engine/util/media_kind.hpp"

#include "engine/util/text.hpp"

namespace korvel {

// Both parts are views into `name`, so its characters must outlive the result.
NameParts split_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  // In ".." the last dot is at 1, not 0, hence its own test.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<MediaKind> kind_from_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto ext = split_name(name).ext;
  if (!ext || ext->empty()) return std::nullopt;
  const std::string e = text::ascii_lower(*ext);
  if (e == "arw" || e == "cr2" || e == "nef" || e == "gpr") return MediaKind::Raw;
  if (e == "jpg" || e == "jpeg") return MediaKind::Jpeg;
  if (e == "braw" || e == "m2ts" || e == "mov" || e == "mp4" || e == "mxf" || e == "mts")
    return MediaKind::Video;
  if (e == "aiff" || e == "aif" || e == "wav" || e == "bwf" || e == "mp3" || e == "m4a")
    return MediaKind::Audio;
  return std::nullopt;
}

std::optional<MediaKind> kind_from_path(const std::filesystem::path& path) {
  // The last component: a trailing separator does not make a new one.
  std::string_view s = path.native();
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  if (s == "/") return std::nullopt;
  const size_t slash = s.rfind('/');
  // "/card/A.MOV/" arrives here as "/card/A.MOV" and passes on "A.MOV", giving Video; an empty
  // path passes on an empty name, which has no kind.
  return kind_from_name(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

}  // namespace korvel
