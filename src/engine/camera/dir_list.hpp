// Folder listing and file status for the scanners: one open folder, its entries with their own
// types (symbolic links never followed), and statx-based status with the creation time and the
// immutable flag. Internal to camera; any thread, no shared state.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/error.hpp"
#include "engine/util/file_time.hpp"

namespace korvel::camera {

// What a file-system status read gives the scanners. Times are kept as the kernel gives them
// (signed nanoseconds) so that the normalising rule of `source_file` applies to any source.
struct FileStatus {
  int64_t mtime_secs = 0;
  int64_t mtime_nanos = 0;
  std::optional<std::pair<int64_t, int64_t>> birth;  // creation time when the file system has one
  uint64_t size = 0;
  uint32_t mode = 0;       // st_mode: type and permission bits
  bool immutable = false;  // the inode's immutable flag (FS_IMMUTABLE_FL)
  uint64_t device = 0;     // st_dev
  uint64_t inode = 0;      // st_ino
  uint64_t volume = 0;     // `volume_identity` of its file system (a listing's entries only)
  uint64_t mount = 0;      // `mount_key` of its mount
  bool is_regular() const;
  bool is_dir() const;
};

// Status of `path`, following symbolic links or not.
Result<FileStatus> file_status(const std::filesystem::path& path, bool follow);

// A time as seconds and nanoseconds since 1970. Times before 1970 stored with negative nanoseconds
// (greater than -1 s) are moved into 0-999,999,999; anything else outside that range is invalid.
std::optional<FileTime> normalize_time(int64_t secs, int64_t nanos);

namespace detail {

enum class EntryType : uint8_t { File, Dir, Link, Other, Unknown };

struct DirEntry {
  std::string name;  // bytes as stored
  EntryType type = EntryType::Unknown;
};

struct DirCloser {
  void operator()(DIR* d) const;
};

// One listed folder. The folder stays open so status reads go through its descriptor.
class Listing {
 public:
  // Opens and reads the whole folder. Fails when the folder cannot be opened or a read of the
  // listing fails.
  static Result<Listing> read(const std::filesystem::path& folder);

  const std::vector<DirEntry>& entries() const { return entries_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The entry's own type (links not followed); resolves an unknown type with a status read.
  Result<EntryType> type_of(const DirEntry& e) const;
  // Status of one entry, links followed or not.
  Result<FileStatus> status(const DirEntry& e, bool follow) const;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<DIR, DirCloser> dir_;
  std::vector<DirEntry> entries_;
  // Cleared once the file system has said it keeps no inode flags (statx without the immutable
  // attribute and FS_IOC_GETFLAGS refused). Only the thread that owns the listing touches it.
  mutable bool inode_flags_ = true;
  // The folder's `volume_identity`, asked once for all its entries (0 until then).
  mutable uint64_t volume_ = 0;
  mutable bool volume_known_ = false;
};

}  // namespace detail
}  // namespace korvel::camera
