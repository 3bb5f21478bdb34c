// Where a disk cache of the media engine lives. Pure; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvel::media {

// `chosen` / `name` when a folder was chosen in the preferences, else the per-user cache folder
// / `name`, else `fallback` in the system's temporary folder (/tmp when it has none).
std::filesystem::path cache_folder(const std::optional<std::filesystem::path>& chosen,
                                   const std::optional<std::filesystem::path>& user_cache,
                                   std::string_view name, std::string_view fallback);

}  // namespace korvel::media
