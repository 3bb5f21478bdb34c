// The per-folder sort cache: one compact JSON document per opened folder holding the ExifTool tags
// of each item's primary file with that file's size and modification time, so reopening a folder
// asks ExifTool only for files that changed.
//
// `SortCache` holds only its folder and expiry and takes no lock: it is shared (std::shared_ptr)
// by the folder scans, the start-up expiry and the Preferences cache job, each on its own thread.
// The expiry is an atomic that the UI thread may set (applied preferences) while workers read it.
// A folder's file is replaced through a temporary sibling unique to each write and a rename, so a
// reader never sees a half-written file and two writers never share a temporary file; the last
// rename wins. Reading never fails (a bad file counts as empty); write failures are logged as
// warnings under korvel::media::sort_cache and otherwise ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/util/error.hpp"

namespace korvel::media {

namespace fs = std::filesystem;

// FNV-1a, 64 bits (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
uint64_t fnv1a64(std::string_view bytes);
// The hash as 16 lower-case hexadecimal digits.
std::string fnv1a64_hex(std::string_view bytes);

namespace sort_cache {

// The document's version. A document of any other version is read as empty, so its files go to
// ExifTool again; it goes up whenever the tags asked of ExifTool change, so that no entry read
// without a tag now asked for is taken for a complete one (9: the clips' Rotation).
inline constexpr uint32_t version = 9;

struct Entry {
  uint64_t size = 0;   // the primary file's size when its tags were read
  uint64_t mtime = 0;  // its modification time, nanoseconds since 1970
  nlohmann::json tags = nlohmann::json::object();

  bool operator==(const Entry&) const = default;
};

// One folder's document. Empty: version 0, empty dir, no files.
struct FolderFile {
  uint32_t version = 0;
  std::string dir;
  std::map<std::string, Entry> files;  // item name (primary file name) → entry, byte order

  bool operator==(const FolderFile&) const = default;
};

// Parses a document: "dir" and "files" required, "version" optional (0), every entry's "size",
// "mtime" and "tags" required, unknown keys skipped, a key repeated within the document or an
// entry object is an error, a name repeated in "files" keeps its last entry, only white space may
// follow.
Result<FolderFile> parse(std::string_view json);
// The compact document: {"version":…,"dir":…,"files":{name:{"size":…,"mtime":…,"tags":{…}}}}.
std::string serialize(const FolderFile& doc);

}  // namespace sort_cache

class SortCache {
 public:
  // `dir` is the cache folder; `expiry_seconds` 0 means files never expire.
  SortCache(fs::path dir, uint64_t expiry_seconds)
      : dir_(std::move(dir)), expiry_(expiry_seconds) {}

  // The cache folder: `chosen` joined with "sort" when set, else the per-user cache folder joined
  // with "sort", else "korvel-sort" in the temporary folder.
  static fs::path folder_for(const std::optional<fs::path>& chosen,
                             const std::optional<fs::path>& user_cache);
  // max(days, 1) × 86400 when expiry is on, else 0.
  static uint64_t expiry_for(bool expire, uint32_t days);

  const fs::path& dir() const { return dir_; }
  uint64_t expiry() const { return expiry_.load(); }
  // The maximum age in seconds, 0 for none (any thread): the next `expire` uses it.
  void set_expiry(uint64_t seconds) { expiry_.store(seconds); }

  // dir / (FNV-1a of the folder path's text, invalid UTF-8 replaced) + ".json".
  fs::path file_for(const fs::path& folder) const;
  // The stored document when it parses, has `sort_cache::version` and was written for `folder`
  // (compared component by component); otherwise the empty document.
  sort_cache::FolderFile read_folder(const fs::path& folder) const;
  // Stores the entries of one folder (name, entry), sorted by name with the last of one name
  // kept: no entries delete the file; the same entries as stored only refresh its modification
  // time; anything else rewrites it.
  void write_folder(const fs::path& folder,
                    std::vector<std::pair<std::string, sort_cache::Entry>> entries) const;

  struct Listed {
    fs::path path;
    fs::file_time_type modified;
  };
  // The cache's own files in its folder (regular files, links not followed): 16 hexadecimal
  // digits followed by ".json", ".json.tmp" or a write's unique temporary suffix.
  std::vector<Listed> files() const;
  // Removes the listed files last written or touched more than the expiry before `now`; the
  // number removed. Nothing when the expiry is 0.
  size_t expire(fs::file_time_type now) const;
  // Removes every listed file; the number removed.
  size_t empty() const;
  // The number of listed document files (temporary files not counted).
  size_t count() const;

 private:
  fs::path dir_;
  std::atomic<uint64_t> expiry_;
};

}  // namespace korvel::media
