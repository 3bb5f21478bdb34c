/*
 * Decides which layout a root has by trying probes from the most specific to the most general and
 * stopping at the first match. Marker folders are tested first, with file statuses and folder
 * listings. Only when none matches are the names of the top-level files looked at, and mov files
 * are opened last but for the plain media test. The small helpers turn read errors into "no" or an
 * empty list, so a failed read ends as a probe that does not match.
 */
#include "engine/camera/layout.hpp"

#include <algorithm>

#include "engine/camera/dir_list.hpp"
#include "engine/camera/gopro.hpp"
#include "engine/camera/sony.hpp"
#include "engine/camera/walk.hpp"
#include "engine/camera/zcam.hpp"
#include "engine/util/media_kind.hpp"
#include "engine/util/text.hpp"

namespace korvel::camera {

namespace fs = std::filesystem;

std::string_view CardLayout::name() const {
  // Indexed by the variant's position, so the names must stand in the order of its alternatives; a
  // new alternative needs its name at the same place.
  static constexpr std::string_view kNames[] = {
      "Sony", "GoPro", "ZCam", "Dcf", "ZoomF6", "BlackmagicRaw", "Rode", "Atomos", "LooseMedia"};
  return kNames[value.index()];
}

namespace detail {

bool is_folder(const fs::path& p) {
  auto st = file_status(p, true);
  return st && st->is_dir();
}

bool is_regular_file(const fs::path& p) {
  auto st = file_status(p, true);
  return st && st->is_regular();
}

std::string last_name(const fs::path& p) {
  return text::lossy_utf8(p.filename().native());
}

// An unlistable folder and one without sub-folders both give an empty list; a caller that must
// tell them apart reads the listing itself, as `gopro::detect` does.
std::vector<fs::path> listed_folders(const fs::path& folder) {
  std::vector<fs::path> out;
  auto listing = Listing::read(folder);
  if (!listing) return out;
  for (const DirEntry& e : listing->entries()) {
    auto t = listing->type_of(e);
    if (t && *t == EntryType::Dir) out.push_back(folder / e.name);
  }
  std::sort(out.begin(), out.end(), path_less);
  return out;
}

}  // namespace detail

std::optional<std::vector<fs::path>> loose_files(const fs::path& root) {
  auto listing = detail::Listing::read(root);
  if (!listing) return std::nullopt;
  std::vector<fs::path> names;
  for (const detail::DirEntry& e : listing->entries()) {
    auto t = listing->type_of(e);
    if (!t) continue;
    // The lossy text serves the tests only; the stored bytes go into the result, so the name still
    // opens the file.
    const std::string name = text::lossy_utf8(e.name);
    if (*t == detail::EntryType::File) {
      if (!name.starts_with('.')) names.emplace_back(e.name);
    } else if (*t == detail::EntryType::Dir) {
      // One other visible folder rules out a loose-file medium, so the whole answer is dropped,
      // not just this entry.
      if (is_skipped_dir(name) || text::iequals_ascii(name, "f6_settings")) continue;
      return std::nullopt;
    }
  }
  return names;
}

// The order is part of the result: Sony and GoPro cards can have a DCIM folder too and would end
// as ZCam or Dcf if that test came first.
std::optional<CardLayout> detect(const fs::path& root) {
  if (auto sony = sony::detect(root)) return CardLayout{std::move(*sony)};
  if (auto gopro = gopro::detect(root)) return CardLayout{std::move(*gopro)};
  if (detail::is_folder(root / "DCIM")) {
    std::vector<fs::path> reels = zcam::reel_folders(root);
    // Any one sign is enough: a looks or profile folder, or a proxy folder inside a reel. Without
    // one, DCIM alone means Dcf.
    const bool zcam = detail::is_folder(root / "MISC/looks") ||
                      detail::is_folder(root / "MISC/profile") ||
                      std::any_of(reels.begin(), reels.end(),
                                  [](const fs::path& r) { return detail::is_folder(r / "proxy"); });
    if (zcam) return CardLayout{CardLayout::ZCam{std::move(reels)}};
    return CardLayout{CardLayout::Dcf{}};
  }
  if (detail::is_folder(root / "F6_SETTINGS")) return CardLayout{CardLayout::ZoomF6{}};

  auto names = loose_files(root);
  // A root with ordinary sub-folders stops here without a layout; the scan then walks it as a
  // tree.
  if (!names) return std::nullopt;
  auto has_ext = [&](std::string_view want) {
    return std::any_of(names->begin(), names->end(), [&](const fs::path& n) {
      const auto ext = split_name(n.native()).ext;
      return ext && text::iequals_ascii(*ext, want);
    });
  };
  if (has_ext("braw")) return CardLayout{CardLayout::BlackmagicRaw{}};
  if (has_ext("wav") && has_ext("egg")) return CardLayout{CardLayout::Rode{}};
  std::vector<fs::path> movs;
  for (const fs::path& n : *names) {
    const auto ext = split_name(n.native()).ext;
    if (ext && text::iequals_ascii(*ext, "mov")) movs.push_back(n);
  }
  std::sort(movs.begin(), movs.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  // `loose_files` gives bare names, so the root is joined again before the file is opened.
  for (const fs::path& m : movs)
    if (has_atomos_tag(root / m)) return CardLayout{CardLayout::Atomos{}};
  // Still photos alone do not count, so a folder of only photos has no layout.
  for (const fs::path& n : *names) {
    const auto kind = kind_from_name(n.native());
    if (kind == MediaKind::Video || kind == MediaKind::Audio)
      return CardLayout{CardLayout::LooseMedia{}};
  }
  return std::nullopt;
}

}  // namespace korvel::camera
