#include "engine/media/cache_folder.hpp"

#include <system_error>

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

}  // namespace korvel::media
