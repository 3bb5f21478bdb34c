/*
 * Turns a source into a sorted list of records: the layout is detected, `fill` runs the walk that
 * belongs to it and sets the recording keys, and the records are then put in path order. Folders
 * the layout names are read with `scan_dir`, whose error ends the scan, while tree walks also
 * collect the folders they had to leave out. `survey` wraps the same scan for a background job and
 * turns its error into text. `subfolders` stands apart and reads a single listing.
 */
#include "engine/camera/scan.hpp"

#include <algorithm>

#include "engine/camera/card_print.hpp"
#include "engine/camera/gopro.hpp"
#include "engine/camera/rode.hpp"
#include "engine/camera/sony.hpp"
#include "engine/camera/zcam.hpp"
#include "engine/camera/zoom_f6.hpp"
#include "engine/util/files.hpp"
#include "engine/util/text.hpp"

namespace korvel::camera {

namespace fs = std::filesystem;

namespace {

// Joins the lambdas into one callable, so that `std::visit` picks the branch by the type of the
// layout held.
template <typename... F>
struct Overload : F... {
  using F::operator()...;
};

// Appends to `list` and stops at the first error, which may leave it partly filled; `scan` then
// discards it.
Result<void> fill(const fs::path& root, const std::optional<CardLayout>& layout,
                  const Selection& sel, std::vector<SourceFile>& list,
                  std::vector<UnreadableFolder>& unreadable) {
  // An unknown layout and loose media are walked alike, so neither reaches the visit below.
  if (!layout || layout->is<CardLayout::LooseMedia>())
    return scan_tree(root, sel, list, unreadable);
  return std::visit(
      Overload{
          [&](const CardLayout::Sony& s) -> Result<void> {
            for (const fs::path& f : s.photo_folders)
              if (auto r = scan_dir(f, detail::last_name(f), sel, list); !r) return r;
            // The DCF folders were listed one by one above; this adds the rest of DCIM, which
            // would otherwise be missing from the result.
            if (auto r = sony::scan_dcim_rest(root, sel, list, unreadable); !r) return r;
            return sony::scan_video(s.video_folders, sel, list);
          },
          [&](const CardLayout::GoPro& g) -> Result<void> {
            for (const fs::path& f : g.folders) {
              // Marks where this folder's records begin, so the key is set on the new ones only.
              const size_t first = list.size();
              if (auto r = scan_dir(f, detail::last_name(f), sel, list); !r) return r;
              // Photos are passed over here; a video or audio name that does not fit the chapter
              // pattern gets an empty key.
              for (size_t i = first; i < list.size(); ++i)
                if (list[i].kind == MediaKind::Video || list[i].kind == MediaKind::Audio)
                  list[i].recording = gopro::recording(list[i].stem);
            }
            return sony::scan_dcim_rest(root, sel, list, unreadable);
          },
          [&](const CardLayout::ZCam& z) -> Result<void> {
            for (const fs::path& f : z.reels) {
              const size_t first = list.size();
              if (auto r = scan_dir(f, detail::last_name(f), sel, list); !r) return r;
              // Unlike the GoPro branch, this sets the key on records of every kind.
              for (size_t i = first; i < list.size(); ++i)
                list[i].recording = zcam::recording(list[i].stem);
            }
            return {};
          },
          [&](const CardLayout::Dcf&) -> Result<void> {
            if (auto r = scan_tree(root / "DCIM", sel, list, unreadable); !r) return r;
            // The tree walk covers DCIM only, so files lying at the top of the card are added here
            // with an empty folder text.
            return scan_dir(root, "", sel, list);
          },
          [&](const CardLayout::ZoomF6&) -> Result<void> {
            if (auto r = scan_tree(root, sel, list, unreadable); !r) return r;
            // The list was empty when the scan began, so this loop touches only records of this
            // walk.
            for (SourceFile& f : list) f.recording = zoom_f6::take(f.stem);
            return {};
          },
          [&](const CardLayout::Rode&) -> Result<void> {
            if (auto r = scan_dir(root, "", sel, list); !r) return r;
            // Needs the complete list, since the grouping compares files with each other; it may
            // also remove records.
            return rode::recordings(list);
          },
          [&](const auto&) -> Result<void> {  // BlackmagicRaw, Atomos
            return scan_dir(root, "", sel, list);
          },
      },
      layout->value);
}

// Path order (see path_less), stable. Indices are sorted and the records moved once.
std::vector<SourceFile> sorted_by_path(std::vector<SourceFile> list) {
  // Sorting indexes keeps the comparisons from moving whole records. Each index occurs once, so no
  // record is read after it has been moved from.
  std::vector<size_t> idx(list.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(),
                   [&](size_t a, size_t b) { return path_less(list[a].path, list[b].path); });
  std::vector<SourceFile> out;
  out.reserve(list.size());
  for (size_t i : idx) out.push_back(std::move(list[i]));
  return out;
}

}  // namespace

Result<Scan> scan(const fs::path& source, const Selection& selection) {
  std::vector<SourceFile> list;
  Scan out;
  // `unreadable` is filled directly in the result, but an error drops it together with the files.
  if (auto r = fill(source, detect(source), selection, list, out.unreadable); !r)
    return std::unexpected(std::move(r.error()));
  out.files = sorted_by_path(std::move(list));
  // What the card holds, for telling it from another card mounted in its place later.
  remember_card(out.files);
  for (UnreadableFolder& u : out.unreadable) {
    // The path shown is relative to the source: for source /a, the folder /a/DCIM/x is shown as
    // DCIM/x.
    u.shown = files::path_lossy(u.path.lexically_relative(source));
  }
  return out;
}

std::vector<Subfolder> subfolders(const fs::path& folder) {
  std::vector<Subfolder> out;
  auto listing = detail::Listing::read(folder);
  if (!listing) return out;
  for (const detail::DirEntry& e : listing->entries()) {
    auto t = listing->type_of(e);
    // An entry whose type cannot be read is left out like one that is not a folder.
    if (!t || *t != detail::EntryType::Dir) continue;
    std::string name = text::lossy_utf8(e.name);
    if (is_skipped_dir(name)) continue;
    // The path is built from the stored bytes, not from the display name, which may have lost some
    // of them.
    out.push_back({std::move(name), folder / e.name});
  }
  std::vector<std::string> keys;
  keys.reserve(out.size());
  std::vector<size_t> idx(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    // Each key is made once and not in every comparison. Names that differ only in case, such as
    // Clips and clips, have equal keys and stay in listing order.
    keys.push_back(text::to_lower(out[i].name));
    idx[i] = i;
  }
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<Subfolder> sorted;
  sorted.reserve(out.size());
  for (size_t i : idx) sorted.push_back(std::move(out[i]));
  return sorted;
}

SurveyResult survey(uint64_t generation, const fs::path& path) {
  SurveyResult r;
  r.generation = generation;
  r.path = path;
  // A failure does not leave this function as an error: it becomes `error`, with both lists empty
  // and the generation and path still set, so the caller can match it to its request.
  auto files = scan(path, Selection::all());
  if (files) {
    r.files = std::move(files->files);
    r.unreadable = std::move(files->unreadable);
  } else {
    r.error = fmt::format("Can't read {}: {}", files::path_lossy(path), files.error().text());
  }
  return r;
}

}  // namespace korvel::camera
