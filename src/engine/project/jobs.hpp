// The engine side of the two folder jobs of a contact-sheet tab: the open-project job (list the
// folder, group its files into bundles, match their sidecars, read their metadata) and the
// folder-keywords job (the keywords used in a tab's XMP sidecars).
//
// Each worker runs on a background thread of its own (the desktop layer's bg::run) and owns its
// inputs; the result is moved to a continuation that the desktop layer runs on the UI thread.
// Neither needs an event loop; both can run from a test.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
// are skipped; sizes come from each entry's own status. Fails with the system's error text when
// the folder, an entry, its type or its status cannot be read.
Result<FolderListing> list_folder(const fs::path& folder);

struct WaitOptions {
  std::chrono::milliseconds limit{std::chrono::seconds(15)};
  std::chrono::milliseconds poll{50};
};

// The pool once the slot holds it; polls every `poll` until `limit` has passed since `started`
// (then logs "exiftool not ready; loading without metadata" and gives null). A slot marked failed
// gives null at once: ExifTool will never start, so nobody waits for it.
std::shared_ptr<metadata::ExifTool> wait_for_exiftool(const metadata::ExifToolSlot& slot,
                                                      std::chrono::steady_clock::time_point started,
                                                      const WaitOptions& options = {});

// The open-project job's worker: waits for ExifTool, lists the folder, groups, matches sidecars
// and reads the metadata (a failed read is logged as "metadata unavailable for {}: {}" and the
// bundles are kept as they are). Fails with the listing's error text.
std::expected<std::vector<Bundle>, std::string> scan_folder(
    const fs::path& folder, const metadata::ExifToolSlot& slot,
    std::shared_ptr<const media::SortCache> sort_cache, const WaitOptions& options = {});

}  // namespace korvel::project
