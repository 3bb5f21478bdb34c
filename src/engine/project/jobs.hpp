// The engine side of the two folder jobs of a contact-sheet tab: the open-project job (list the
// folder, group its files into bundles, match their sidecars, hand them over as listed, read their
// metadata) and the folder-keywords job (the keywords used in a tab's XMP sidecars).
//
// Each worker runs on a background thread of its own (the desktop layer's bg::run) and owns its
// inputs; the result is moved to a continuation that the desktop layer runs on the UI thread.
// Neither needs an event loop; both can run from a test.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/camera/dir_list.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/project/bundle.hpp"
#include "engine/util/error.hpp"

namespace korvel::project {

// What the listing of an opened folder keeps: its media and companion files with their sizes,
// and its ".xmp" files.
struct FolderListing {
  std::vector<AcceptedFile> files;
  std::vector<fs::path> sidecars;
};

// Reads the folder once, not recursively: hidden entries, folders, symbolic links and other files
// are skipped; sizes come from each entry's own status. Fails with the system's error when the
// folder cannot be opened or read, or when an entry's type or status cannot be read (an I/O error,
// a refused permission): a tab missing files without a word would pass for the whole folder. An
// entry removed between the listing and its type or status read is only skipped, with a warning
// naming it ("skipped {} while listing {}: {}").
Result<FolderListing> list_folder(const fs::path& folder);

// The two halves of list_folder: reading the folder's entries, then checking each entry's type
// and status through the still open folder.
Result<camera::detail::Listing> read_entries(const fs::path& folder);
Result<FolderListing> keep_entries(const camera::detail::Listing& listing);

struct WaitOptions {
  std::chrono::milliseconds limit{std::chrono::seconds(15)};
  std::chrono::milliseconds poll{50};
};

// Asked at every poll of the wait for ExifTool and while its read waits; true ends the wait and
// the read (the program is ending). Any thread; empty: never.
using StopFn = metadata::StopFn;

// The pool once the slot holds it; polls every `poll` until `limit` has passed since `started`
// (then logs "exiftool not ready; loading without metadata" and gives null). A slot marked failed
// gives null at once: ExifTool will never start, so nobody waits for it; so does `stop`.
std::shared_ptr<metadata::ExifTool> wait_for_exiftool(const metadata::ExifToolSlot& slot,
                                                      std::chrono::steady_clock::time_point started,
                                                      const WaitOptions& options = {},
                                                      const StopFn& stop = {});

// Given, on the scan's own thread, the folder's bundles once it is listed, grouped and matched
// with its sidecars, before any metadata is read: the bundles the scan then returns are these,
// in the same order, with the fields read from tags set. Empty: nobody is told.
using ListedFn = std::function<void(const std::vector<Bundle>&)>;

// Given, on a helper thread of the scan, the capture times read from the listed bundles' own
// headers (`header_capture_times`: by bundle index, none where only ExifTool can tell), after
// `listed` was called and before the scan returns. Empty: the headers are not read.
using HeaderTimesFn = std::function<void(std::vector<std::optional<ingest::clock::LocalTime>>)>;

// The open-project job's worker: lists the folder, groups, matches sidecars, hands the bundles to
// `listed`, waits for ExifTool and reads the metadata (a failed read is logged as "metadata
// unavailable for {}: {}" and the bundles are kept as they are). Meanwhile a helper thread reads
// the bundles' header capture times for `header_times` (the scan's own bundles never take them:
// their fields come from ExifTool alone); the scan returns only once it is done. Fails with the
// listing's error text (before `listed` is called), or with "stopped" when `stop` ended the wait
// or the read.
std::expected<std::vector<Bundle>, std::string> scan_folder(
    const fs::path& folder, const metadata::ExifToolSlot& slot,
    std::shared_ptr<const media::SortCache> sort_cache, const WaitOptions& options = {},
    const StopFn& stop = {}, const ListedFn& listed = {}, const HeaderTimesFn& header_times = {});

// The folder-keywords job's worker: the keywords of those sidecar paths that name regular files
// (links followed), read in requests of at most 500 files, merged per file (hierarchical first,
// then the flat ones not already a level of them), each kept once in order of first appearance.
// No sidecar: an empty list and no ExifTool request. A failed read fails the whole job.
metadata::ExifResult<std::vector<std::string>> folder_keywords(
    const std::vector<fs::path>& sidecars, metadata::ExifTool& pool);

// The folder keywords the application keeps for one tab at a time (UI thread). `start` claims them
// for a tab (empty); `merge` appends the keywords not held yet, but only while they still belong
// to the tab the job was started for, and reports whether it did.
struct FolderKeywords {
  std::optional<uint64_t> tab;
  std::vector<std::string> keywords;

  bool belongs_to(uint64_t id) const { return tab == id; }
  void start(uint64_t id) {
    tab = id;
    keywords.clear();
  }
  bool merge(uint64_t id, const std::vector<std::string>& found);
  // The job's continuation: merges the keywords, or logs the warning "cannot read the folder's
  // keywords: {}" and leaves them as they are (the job is not started again for that tab).
  void finish(uint64_t id, const metadata::ExifResult<std::vector<std::string>>& result);
};

}  // namespace korvel::project
