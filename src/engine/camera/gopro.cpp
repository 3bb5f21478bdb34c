/*
 * Matches a root by the names of its DCF folders or by a version file, and derives from a clip's
 * name a key without the chapter digits, which the scan sets on video and audio records.
 */
#include "engine/camera/gopro.hpp"

#include <algorithm>

#include "engine/camera/dir_list.hpp"
#include "engine/camera/sony.hpp"
#include "engine/util/text.hpp"

namespace korvel::camera::gopro {

namespace fs = std::filesystem;

std::optional<CardLayout::GoPro> detect(const fs::path& root) {
  // Only when DCIM can be listed at all.
  if (!detail::Listing::read(root / "DCIM")) return std::nullopt;
  CardLayout::GoPro g;
  for (fs::path& f : detail::listed_folders(root / "DCIM"))
    if (sony::is_dcf_folder(f.filename().native())) g.folders.push_back(std::move(f));
  const bool named = std::any_of(g.folders.begin(), g.folders.end(), [](const fs::path& f) {
    return text::ascii_upper(f.filename().native()).ends_with("GOPRO");
  });
  // One matching name is enough, and the other DCF folders are returned too: 100GOPRO and 101MSDCF
  // give both.
  if (named || detail::is_regular_file(root / "MISC/version.txt")) return g;
  return std::nullopt;
}

std::optional<std::string> recording(std::string_view stem) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The size test comes first, so the fixed indexes stay inside the name.
  if (stem.size() != 8 || (stem[0] != 'G' && stem[0] != 'g') || !alpha(stem[1]))
    return std::nullopt;
  for (size_t i = 2; i < 8; ++i)
    if (stem[i] < '0' || stem[i] > '9') return std::nullopt;
  return text::ascii_upper(std::string(stem.substr(0, 2)) + std::string(stem.substr(4)));
}

}  // namespace korvel::camera::gopro
