// Folder walkers: turn one folder (`scan_dir`) or a folder tree (`scan_tree`) into SourceFile
// records for the media files they hold and their companions.
//
// Paths stay std::filesystem::path throughout, so names that are not valid UTF-8 are copied as
// they are; only the texts of a record (folder, stem, ext) are lossy UTF-8. An entry that vanishes
// while a folder is listed (not found when its type or status is read) is logged ("skipping {}:
// {}", korvel::camera) and left out. Any other failure to read an entry's type or status (an I/O
// error of a failing card, a refused permission) fails the scan with the system's error, as does a
// folder that cannot be listed: a file left out for it would never be copied, while the ingest
// reported the card done. Only a sub-folder of a walked tree that cannot be listed is left out:
// it is logged and returned in the tree's `unreadable` list with its reason, so that whoever
// shows or copies the result can name it. Plain functions; any thread (callers run them on
// background workers).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/camera/dir_list.hpp"
#include "engine/camera/media.hpp"
#include "engine/settings/ingest_types.hpp"
#include "engine/util/error.hpp"

namespace korvel::camera {

// Which files a scan lists: the media-type switches and the RAW/JPEG filter. The lock filter is
// applied by callers to the result.
struct Selection {
  settings::MediaTypes types;
  settings::KindFilter kinds = settings::KindFilter::Both;

  // True when a file of this kind is listed: its type's switch is on and, for photos, the kind
  // filter keeps it (video and audio are never dropped by the kind filter).
  bool allows(MediaKind kind) const;
  // Everything: all three types, RAW and JPEG.
  static Selection all() { return {}; }
};

// Builds the record for one file from its status. `recording` and `started` absent, `sidecar`
// false. Fails only with "invalid timestamp".
Result<SourceFile> source_file(std::filesystem::path path, std::string_view folder, MediaKind kind,
                               const FileStatus& status);

// True for folder names that scans never enter: hidden names (leading ".") and, in any ASCII case,
// "trash", "false take", "$recycle.bin", "System Volume Information".
bool is_skipped_dir(std::string_view name);

// Appends the media files of one folder (not its sub-folders) and their companions (amf and
// sidecar files sharing a video or audio file's stem, ignoring case) to `list`, each with
// `folder_text`. Fails when the folder cannot be listed or an entry's type or status cannot be read
// (for a reason other than the entry having vanished).
Result<void> scan_dir(const std::filesystem::path& folder, std::string_view folder_text,
                      const Selection& selection, std::vector<SourceFile>& list);

// Appends the media files of `root` and every folder below it (skipped names and symbolic links
// are never entered); each record's folder text is its folder's path below `root`. Fails when
// `root` cannot be listed or as `scan_dir` fails; a sub-folder that cannot be listed is logged,
// left out and appended to `unreadable` (its `shown` text left empty: the caller knows the root
// it is shown against).
Result<void> scan_tree(const std::filesystem::path& root, const Selection& selection,
                       std::vector<SourceFile>& list, std::vector<UnreadableFolder>& unreadable);

// Path order: component by component, each component by its bytes (a/b/x before a-b/x).
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

namespace detail {
// scan_tree, leaving out the folders directly below `root` whose names (as listed, not converted)
// `skip_top` accepts; none given: nothing more is left out.
Result<void> scan_tree_except(const std::filesystem::path& root, const Selection& selection,
                              std::vector<SourceFile>& list,
                              std::vector<UnreadableFolder>& unreadable,
                              bool (*skip_top)(std::string_view name));
// Appends the files of an already read listing (the body of scan_dir).
Result<void> scan_listing(const Listing& listing, std::string_view folder_text,
                          const Selection& selection, std::vector<SourceFile>& list);
// Logs a left-out entry or folder: "skipping {}: {}".
void log_skipped(const std::filesystem::path& path, const Error& e);
// True, after logging it as left out, when the failed type or status read of the entry at `path`
// only says it is gone (removed since its folder was listed); false for every other failure,
// which the caller returns.
bool vanished(const std::filesystem::path& path, const Error& e);
}  // namespace detail

}  // namespace korvel::camera
