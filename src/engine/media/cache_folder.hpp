// Where a disk cache of the media engine lives, and the making of its folder. Any thread; reads
// the mount table where it must know whether a drive is there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/system/mounts.hpp"
#include "engine/util/error.hpp"

namespace korvel::media {

// `chosen` / `name` when a folder was chosen in the preferences, else the per-user cache folder
// / `name`, else `fallback` in the system's temporary folder (/tmp when it has none).
std::filesystem::path cache_folder(const std::optional<std::filesystem::path>& chosen,
                                   const std::optional<std::filesystem::path>& user_cache,
                                   std::string_view name, std::string_view fallback);

// The cache location the caches use: `chosen`, unless the drive it belongs on is not there
// (system::drive_missing), when the caches go to the default location instead; nothing when
// none was chosen.
std::optional<std::filesystem::path> usable_location(
    const std::optional<std::filesystem::path>& chosen, const system::Places& places);

// The Preferences page's words on a chosen cache location that the caches do not use, its drive
// not being there at the start (`in_use` is the folder the thumbnails go to instead): "The cache
// folder's drive is not there: thumbnails are kept in {in_use} until it is back." while it is
// still away, "The cache folder's drive is back: thumbnails are kept there from the next start."
// once it is there again; empty when the caches use the chosen location or none was chosen.
std::string location_note(const std::optional<std::filesystem::path>& chosen,
                          const std::filesystem::path& in_use, const system::Places& places);

// Creates the cache folder `dir` with its missing parents (permissions 0777 before the mask). A
// missing folder whose drive is not there (unplugged since the start) is not made: made, it would
// land on the system disk below the mount point, where the next mount hides it. Fails with the
// system's error, or with "the cache folder's drive is not there".
Result<void> create_cache_dir(const std::filesystem::path& dir,
                              const system::Places& places = system::Places::here());

}  // namespace korvel::media
