/*
 * Turns directory listings into SourceFile records without losing files silently. A tree walk
 * reads each folder once, pushes its sub-folders on a stack and hands the same listing to the
 * one-folder scan, which filters names, reads statuses and builds records. Results are appended to
 * the caller's list, so a scan that fails leaves the records added up to then in it. Companion
 * files wait until the folder's clips are known, because their kind comes from the matching clip.
 */
#include "engine/camera/walk.hpp"

#include <cstring>
#include <utility>

#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::camera {

namespace fs = std::filesystem;
using detail::EntryType;

bool Selection::allows(MediaKind kind) const {
  using settings::KindFilter;
  switch (kind) {
    case MediaKind::Raw:
      // Each photo kind is dropped only by the filter that names the other one, so Both keeps the
      // two.
      return types.photos && kinds != KindFilter::Jpeg;
    case MediaKind::Jpeg:
      return types.photos && kinds != KindFilter::Raw;
    case MediaKind::Video:
      return types.video;
    case MediaKind::Audio:
      return types.audio;
  }
  return false;
}

Result<SourceFile> source_file(fs::path path, std::string_view folder, MediaKind kind,
                               const FileStatus& status) {
  const auto modified = normalize_time(status.mtime_secs, status.mtime_nanos);
  if (!modified) return std::unexpected(Error("invalid timestamp", EINVAL));
  SourceFile f;
  // native is a view into path, so the name has to be split and converted before path is moved
  // into the record.
  const std::string_view native = path.native();
  const size_t slash = native.rfind('/');
  const NameParts parts =
      split_name(slash == std::string_view::npos ? native : native.substr(slash + 1));
  f.stem = text::lossy_utf8(parts.stem);
  f.ext = parts.ext ? text::lossy_utf8(*parts.ext) : std::string();
  f.path = std::move(path);
  f.folder = std::string(folder);
  f.modified = *modified;
  f.size = status.size;
  // Locked means no write bit for owner, group or others: mode 0444 is locked, 0644 is not. The
  // immutable flag locks a file whatever its mode.
  f.locked = (status.mode & 0222) == 0 || status.immutable;
  f.kind = kind;
  f.device = status.device;
  f.inode = status.inode;
  f.volume = status.volume;
  f.mount = status.mount;
  return f;
}

bool is_skipped_dir(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '.') return true;
  return text::iequals_ascii(name, "trash") || text::iequals_ascii(name, "false take") ||
         text::iequals_ascii(name, "$recycle.bin") ||
         text::iequals_ascii(name, "System Volume Information");
}

bool path_less(const fs::path& a, const fs::path& b) {
  // Byte order with the separator below every other byte is component order for paths without
  // doubled separators, which is how every scanned path is built. The common prefix (long: the
  // source and its folders) is skipped a word at a time.
  const std::string& x = a.native();
  const std::string& y = b.native();
  const size_t n = std::min(x.size(), y.size());
  size_t i = 0;
  // Words are compared only for equality, so the machine's byte order does not matter; the byte
  // loop below finds the differing position.
  for (; i + 8 <= n; i += 8) {
    uint64_t wx, wy;
    std::memcpy(&wx, x.data() + i, 8);
    std::memcpy(&wy, y.data() + i, 8);
    if (wx != wy) break;
  }
  for (; i < n; ++i) {
    if (x[i] == y[i]) continue;
    auto rank = [](char c) {
      // For a/b and a-b the bytes differ at index 1: '/' ranks 0 and '-' (0x2d) ranks 46, so a/b
      // comes first. The uint8_t cast keeps bytes from 0x80 up above ASCII where char is signed.
      return c == '/' ? 0u : static_cast<unsigned>(static_cast<uint8_t>(c)) + 1;
    };
    return rank(x[i]) < rank(y[i]);
  }
  return x.size() < y.size();
}

namespace detail {

void log_skipped(const fs::path& path, const Error& e) {
  log::get("korvel::camera")->warn("skipping {}: {}", files::path_lossy(path), e.text());
}

bool vanished(const fs::path& path, const Error& e) {
  if (!e.is_not_found()) return false;
  log_skipped(path, e);
  return true;
}

Result<void> scan_listing(const Listing& listing, std::string_view folder_text,
                          const Selection& selection, std::vector<SourceFile>& list) {
  // list may already hold other folders' records; companions are matched only from this index on.
  const size_t first = list.size();
  struct Candidate {
    fs::path path;
    std::string stem_lower;
    FileStatus status;
  };
  std::vector<Candidate> candidates;

  for (const DirEntry& e : listing.entries()) {
    if (e.name.starts_with('.')) continue;
    auto type = listing.type_of(e);
    if (!type) {
      if (vanished(listing.folder() / e.name, type.error())) continue;
      return std::unexpected(std::move(type.error()));
    }
    if (*type != EntryType::File) continue;
    const auto kind = kind_from_name(e.name);
    if (!kind) {
      const NameParts parts = split_name(e.name);
      if (!parts.ext) continue;
      const std::string ext = text::ascii_lower(*parts.ext);
      if (ext != "amf" && ext != "sidecar") continue;
      auto st = listing.status(e, false);
      if (!st) {
        if (vanished(listing.folder() / e.name, st.error())) continue;
        return std::unexpected(std::move(st.error()));
      }
      // Kept aside because the clip it belongs to may come later in the listing.
      candidates.push_back(
          {listing.folder() / e.name, text::to_lower(text::lossy_utf8(parts.stem)), *st});
      continue;
    }
    // Checked before the status read, so an unreadable status of an unwanted file does not fail
    // the scan.
    if (!selection.allows(*kind)) continue;
    auto st = listing.status(e, false);
    if (!st) {
      if (vanished(listing.folder() / e.name, st.error())) continue;
      return std::unexpected(std::move(st.error()));
    }
    if (!st->is_regular()) continue;  // replaced by something else since it was listed
    auto rec = source_file(listing.folder() / e.name, folder_text, *kind, *st);
    if (!rec) return std::unexpected(std::move(rec.error()));
    list.push_back(std::move(*rec));
  }

  if (candidates.empty()) return {};
  const size_t end = list.size();
  std::vector<std::string> stems;  // lower-cased stems of this folder's clips and recordings
  stems.reserve(end - first);
  for (size_t i = first; i < end; ++i) {
    const bool av = list[i].kind == MediaKind::Video || list[i].kind == MediaKind::Audio;
    // Photos get an empty placeholder, keeping stems[i - first] in step with list[i]: with first
    // 10, list[12] pairs with stems[2].
    stems.push_back(av ? text::to_lower(list[i].stem) : std::string());
  }
  for (Candidate& c : candidates) {
    // The first clip with the same stem gives the companion its kind, and the break leaves one
    // record even when a video and an audio file share the stem. A companion without a listed clip
    // is dropped, also when the selection left its clip out.
    for (size_t i = first; i < end; ++i) {
      if (stems[i - first].empty() || stems[i - first] != c.stem_lower) continue;
      auto rec = source_file(std::move(c.path), folder_text, list[i].kind, c.status);
      if (!rec) return std::unexpected(std::move(rec.error()));
      rec->sidecar = true;
      list.push_back(std::move(*rec));
      break;
    }
  }
  return {};
}

}  // namespace detail

Result<void> scan_dir(const fs::path& folder, std::string_view folder_text,
                      const Selection& selection, std::vector<SourceFile>& list) {
  auto listing = detail::Listing::read(folder);
  if (!listing) return std::unexpected(std::move(listing.error()));
  return detail::scan_listing(*listing, folder_text, selection, list);
}

Result<void> scan_tree(const fs::path& root, const Selection& selection,
                       std::vector<SourceFile>& list, std::vector<UnreadableFolder>& unreadable) {
  return detail::scan_tree_except(root, selection, list, unreadable, nullptr);
}

Result<void> detail::scan_tree_except(const fs::path& root, const Selection& selection,
                                      std::vector<SourceFile>& list,
                                      std::vector<UnreadableFolder>& unreadable,
                                      bool (*skip_top)(std::string_view name)) {
  struct Pending {
    fs::path path;
    std::string text;  // path below root, "/"-joined, lossy UTF-8
    bool root = false;
  };
  std::vector<Pending> stack;
  stack.push_back({root, {}, true});
  while (!stack.empty()) {
    Pending cur = std::move(stack.back());
    stack.pop_back();
    // The folder is listed once: its sub-folders and its files come from the same listing, so a
    // folder that fails half-way is left out as a whole instead of losing part of it unseen.
    auto listing = detail::Listing::read(cur.path);
    if (!listing) {
      if (cur.root) return std::unexpected(std::move(listing.error()));
      detail::log_skipped(cur.path, listing.error());
      const Error& e = listing.error();
      unreadable.push_back(
          {cur.path, {}, e.code ? std::string(std::strerror(e.code)) : e.text(), e.text()});
      continue;
    }
    for (const detail::DirEntry& e : listing->entries()) {
      const std::string name = text::lossy_utf8(e.name);
      // Skipped by name before the type is read, so an unreadable type on a hidden entry cannot
      // fail the walk.
      if (is_skipped_dir(name)) continue;
      // A type that cannot be read fails here rather than in the folder's own scan below: read
      // again there it may come back (a card that fails now and then), and a sub-folder not put
      // on the stack would be left out without a word.
      auto type = listing->type_of(e);
      if (!type) {
        if (detail::vanished(cur.path / e.name, type.error())) continue;
        return std::unexpected(std::move(type.error()));
      }
      if (*type != EntryType::Dir) continue;
      // Only folders directly below root are offered to skip_top; a null pointer skips the test.
      if (cur.root && skip_top && skip_top(e.name)) continue;
      // The path takes the raw name, so it still opens when that is not valid UTF-8, while text
      // takes the converted one: DCIM below root gives "DCIM", and 100A inside it gives
      // "DCIM/100A".
      stack.push_back({cur.path / e.name, cur.text.empty() ? name : cur.text + "/" + name, false});
    }
    auto scanned = detail::scan_listing(*listing, cur.text, selection, list);
    if (!scanned) return scanned;
  }
  return {};
}

}  // namespace korvel::camera
