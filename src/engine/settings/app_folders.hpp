// AppFolders: the per-user configuration, data and cache folders of one application name, from
// the XDG base directories: $XDG_CONFIG_HOME (else ~/.config), $XDG_DATA_HOME (else
// ~/.local/share) and $XDG_CACHE_HOME (else ~/.cache), each joined with the application name with
// every space replaced by "-". Nothing when the home folder is unknown. Any thread (reads the
// environment).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvel::settings {

struct AppFolders {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path cache;

  static std::optional<AppFolders> of(std::string_view app_name);
};

}  // namespace korvel::settings
