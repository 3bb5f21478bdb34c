/*
 * Recognises the card by a marker folder together with usable media folders, and supplies the
 * parts of its scan that a plain folder listing does not cover. One part walks DCIM without its
 * DCF folders, and the scan of GoPro cards uses it too. The other lists the video folders and adds
 * to each clip the XML named after it. New records go at the end of the caller's list, so
 * positions noted before a step tell which records it added.
 */
#include "engine/camera/sony.hpp"

#include <algorithm>
#include <unordered_map>

#include "engine/camera/dir_list.hpp"
#include "engine/util/text.hpp"

namespace korvel::camera::sony {

namespace fs = std::filesystem;

namespace {
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

// Lower-case letters do not pass: 100msdcf is refused, so its files come in through
// `scan_dcim_rest` instead.
bool is_dcf_folder(std::string_view name) {
  if (name.size() != 8) return false;
  for (size_t i = 0; i < 3; ++i)
    if (!is_digit(name[i])) return false;
  for (size_t i = 3; i < 8; ++i) {
    const char c = name[i];
    if (!is_digit(c) && !(c >= 'A' && c <= 'Z') && c != '_') return false;
  }
  return true;
}

std::optional<CardLayout::Sony> detect(const fs::path& root) {
  if (!detail::is_folder(root / "PRIVATE/SONY") && !detail::is_folder(root / "PRIVATE/M4ROOT") &&
      !detail::is_folder(root / "AVF_INFO"))
    return std::nullopt;
  CardLayout::Sony s;
  for (fs::path& f : detail::listed_folders(root / "DCIM"))
    if (is_dcf_folder(f.filename().native())) s.photo_folders.push_back(std::move(f));
  for (const char* v : {"PRIVATE/M4ROOT/CLIP", "PRIVATE/AVCHD/BDMV/STREAM"})
    if (detail::is_folder(root / v)) s.video_folders.push_back(root / v);
  // A marker folder alone is not enough; without a media folder the later probes get their turn.
  if (s.photo_folders.empty() && s.video_folders.empty()) return std::nullopt;
  return s;
}

Result<void> scan_dcim_rest(const fs::path& root, const Selection& selection,
                            std::vector<SourceFile>& list,
                            std::vector<UnreadableFolder>& unreadable) {
  const fs::path dcim = root / "DCIM";
  if (!detail::is_folder(dcim)) return {};
  // The same name rule selects the photo folders in `detect` and excludes them here, so the two
  // must stay in step or files would be taken twice or missed.
  return detail::scan_tree_except(dcim, selection, list, unreadable, is_dcf_folder);
}

Result<void> scan_video(const std::vector<fs::path>& video_folders, const Selection& selection,
                        std::vector<SourceFile>& list) {
  for (const fs::path& v : video_folders) {
    // Only the last path component is compared, so the folder must be spelled STREAM exactly.
    const bool avchd = v.filename() == "STREAM";
    const std::string_view folder_text = avchd ? "AVCHD" : "CLIP";
    const size_t first = list.size();
    if (auto r = scan_dir(v, folder_text, selection, list); !r) return r;
    if (avchd) continue;

    // The map below holds pointers into this listing's entries, so the listing must outlive it.
    auto listing = detail::Listing::read(v);
    if (!listing) return std::unexpected(std::move(listing.error()));
    // Upper-cased name -> the first entry of that name; each XML is taken once.
    std::unordered_map<std::string, const detail::DirEntry*> by_name;
    for (const detail::DirEntry& e : listing->entries())
      by_name.try_emplace(text::ascii_upper(e.name), &e);

    // Fixed before any XML is appended, so the loop does not take the new records for clips.
    const size_t end = list.size();
    for (size_t i = first; i < end; ++i) {
      // Companions share their clip's stem; only the clip itself brings the XML along.
      if (list[i].sidecar) continue;
      // Clip c0001 looks for C0001M01.XML, whatever the case of the name on the card.
      auto it = by_name.find(text::ascii_upper(list[i].stem) + "M01.XML");
      if (it == by_name.end() || it->second == nullptr) continue;
      const detail::DirEntry& xml = *it->second;
      // Marks the XML as taken: with C0001.MP4 and C0001.MOV side by side, only the first in the
      // list brings it along.
      it->second = nullptr;
      const fs::path path = v / xml.name;
      auto st = listing->status(xml, true);
      if (!st) {
        if (detail::vanished(path, st.error())) continue;
        return std::unexpected(std::move(st.error()));
      }
      if (!st->is_regular()) continue;
      auto rec = source_file(path, "CLIP", list[i].kind, *st);
      if (!rec) return std::unexpected(std::move(rec.error()));
      rec->sidecar = true;
      // The XML's own stem would be C0001M01, so the clip's stem is set here, before the loop
      // below fills the empty keys. It is copied before `push_back`, which may move the list's
      // storage.
      rec->recording = list[i].stem;
      list.push_back(std::move(*rec));
    }
    for (size_t i = first; i < list.size(); ++i)
      if (!list[i].recording) list[i].recording = list[i].stem;
  }
  return {};
}

}  // namespace korvel::camera::sony
