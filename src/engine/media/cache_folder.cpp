#include "engine/media/cache_folder.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "engine/util/files.hpp"

namespace korvel::media {

std::filesystem::path cache_folder(const std::optional<std::filesystem::path>& chosen,
                                   const std::optional<std::filesystem::path>& user_cache,
                                   std::string_view name, std::string_view fallback) {
  if (chosen && !chosen->empty()) return *chosen / name;
  if (user_cache && !user_cache->empty()) return *user_cache / name;
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fallback;
}

std::optional<std::filesystem::path> usable_location(
    const std::optional<std::filesystem::path>& chosen, const system::Places& places) {
  if (!chosen || chosen->empty() || system::drive_missing(places, *chosen)) return std::nullopt;
  return chosen;
}

std::string location_note(const std::optional<std::filesystem::path>& chosen,
                          const std::filesystem::path& in_use, const system::Places& places) {
  if (!chosen || chosen->empty() || in_use.empty() || system::within(in_use, *chosen)) return {};
  if (!system::drive_missing(places, *chosen)) {
    return "The cache folder's drive is back: thumbnails are kept there from the next start.";
  }
  return fmt::format(
      "The cache folder's drive is not there: thumbnails are kept in {} until it is back.",
      files::path_lossy(in_use));
}

Result<void> create_cache_dir(const std::filesystem::path& dir, const system::Places& places) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return {};
  if (system::drive_missing(places, dir)) {
    return std::unexpected(Error("the cache folder's drive is not there", ENODEV));
  }
  return files::create_dirs(dir);
}

}  // namespace korvel::media
