/*
 * Lists reel folders, leaving out hidden ones, and cuts a four-digit chapter number off a clip's
 * stem.
 */
#include "engine/camera/zcam.hpp"

#include "engine/camera/layout.hpp"

namespace korvel::camera::zcam {

namespace fs = std::filesystem;

std::vector<fs::path> reel_folders(const fs::path& root) {
  std::vector<fs::path> reels;
  for (fs::path& f : detail::listed_folders(root / "DCIM"))
    if (!f.filename().native().starts_with('.')) reels.push_back(std::move(f));
  return reels;
}

std::optional<std::string> recording(std::string_view stem) {
  const size_t us = stem.rfind('_');
  if (us == std::string_view::npos || us == 0) return std::nullopt;
  const std::string_view rest = stem.substr(us + 1);
  // A001C001_0002 gives A001C001; a suffix of another length, as in A001C001_002, gives nothing,
  // not the whole stem.
  if (rest.size() != 4) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(stem.substr(0, us));
}

}  // namespace korvel::camera::zcam
