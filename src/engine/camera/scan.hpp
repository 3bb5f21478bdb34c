// Source scanning: a card, recorder medium, drive or folder turned into the SourceFile list an
// ingest copies. The layout (`detect`) decides which folders are walked, the folder text of each
// record and the recording keys; the result is in path order.
//
// Plain functions without shared state; they run on background workers, several at once for
// different sources or the same one.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/camera/layout.hpp"
#include "engine/camera/walk.hpp"

namespace korvel::camera {

// What a scan found: the files, and the folders it had to leave out because they could not be
// listed (each `shown` below the scanned source), in the order met.
struct Scan {
  std::vector<SourceFile> files;
  std::vector<UnreadableFolder> unreadable;
};

// The media files of `source` with their companions, sorted by path, and the folders below it
// that could not be listed (left out with their files: the caller names them to the user). Fails
// with the first error of the source itself, or of a folder the layout lists by name, that cannot
// be read; nothing found so far is returned then.
Result<Scan> scan(const std::filesystem::path& source, const Selection& selection);

// A sub-folder a user can pick as the source instead of the whole card.
struct Subfolder {
  std::string name;            // for display: lossy UTF-8
  std::filesystem::path path;  // the real folder, name bytes as stored
  bool operator==(const Subfolder&) const = default;
};

// The visible, not skipped sub-folders of `folder` (links not followed), sorted by their
// lower-cased names. Empty when the folder cannot be listed; never fails.
std::vector<Subfolder> subfolders(const std::filesystem::path& folder);

// The survey: a background scan of a new source with everything selected, whose result is tagged
// with the generation it was started for, so the caller can drop a result that arrives after
// another source was set.
struct SurveyResult {
  uint64_t generation = 0;
  std::filesystem::path path;
  std::vector<SourceFile> files;             // empty after a failure
  std::vector<UnreadableFolder> unreadable;  // the folders left out (see Scan)
  std::optional<std::string> error;          // "Can't read {}: {}" when the scan failed
};

// The worker of the survey job: scans `path` with all media types and both photo kinds. Any
// thread; blocks on the file system.
SurveyResult survey(uint64_t generation, const std::filesystem::path& path);

// The survey counter of the ingest controller: advanced each time a source is set; a result
// applies only while the counter still has the value it was started with. Atomic, so it may be
// read from any thread; the controller advances it on the UI thread.
class SurveyCounter {
 public:
  uint64_t advance() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  uint64_t current() const { return value_.load(std::memory_order_acquire); }
  bool is_current(uint64_t generation) const { return current() == generation; }

 private:
  std::atomic<uint64_t> value_{0};
};

}  // namespace korvel::camera
