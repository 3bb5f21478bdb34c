// The texts of the main window's status line and the order of the favourites sidebar. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/project.hpp"

namespace korvel::app::status_line {

// The size of a selection: "{:.2f} GB" above 999,999,999 bytes, else "{:.1f} MB" (decimal units).
std::string size_text(uint64_t bytes);

struct Status {
  std::string text;
  int selected = 0;               // visible items with a selection mark; none while loading
  bool current_is_photo = false;  // the current item is a photo (never while loading)
};

// The status of the active tab (none: "No project open"): "Loading {}…" while it is scanned
// (followed by "  |  " and what its order waits for, when its listing is held back), else
// "Selected: {} of {} ({})  |  {} {} + {} video + {} audio  |  {} unknown"; a notice follows as
// "{}  |  {}".
Status of(const Project* active, const std::optional<std::string>& notice);

// The favourites in sidebar order: by the lower-cased last component of the path (the empty key
// for a path without an ordinary last name), stably, so equal keys keep the order of adding;
// `descending` reverses the whole list.
std::vector<std::filesystem::path> sorted_favorites(std::vector<std::filesystem::path> favorites,
                                                    bool descending);

}  // namespace korvel::app::status_line
