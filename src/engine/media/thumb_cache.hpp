// The thumbnail and waveform disk cache: one flat folder of small files named by the FNV-1a hash
// of a key text — contact-sheet thumbnails (".jpg"), contact-sheet waveforms and the loupe's
// audio lanes (".peaks") — held within a size budget and a free-space reserve, with entries that
// expire. Previews are not cached on disk. The folder listing is the only state: any entry may
// vanish at any time and every reader treats a missing or malformed entry as a miss.
//
// Threads: a `ThumbCache` is shared (std::shared_ptr) by the thumbnail workers, the loupe's
// audio-lane jobs, the start-up prune, the Preferences controller (its cache job, and new limits
// when the preferences are applied) and the exit; all at once. The limits are set and copied under
// `mu_`; `written_` is an atomic; file operations are not serialised. An entry becomes visible by
// the rename of a temporary file unique to each write (16 digits, the process id and a per-process
// counter), so two writers never share one; a failed write removes its temporary file. Writing
// can be stopped for good (`stop_writing`, for emptying the cache at exit while workers may still
// be finishing their jobs): only the count of writes in progress and that flag are kept under
// `gate_mu_`, never a file operation. Write errors are returned; prunes log what they removed
// under korvel::thumbs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/media/thumb_error.hpp"

namespace korvel::settings {
struct CacheSettings;
}

namespace korvel::media {

namespace fs = std::filesystem;
using SystemTime = std::chrono::system_clock::time_point;

struct CacheLimits {
  uint64_t budget = 0;                         // bytes the entries may occupy together
  uint64_t reserve = 0;                        // bytes that must stay free on the cache's volume
  std::optional<std::chrono::seconds> expiry;  // entries older than this go at the next prune

  bool operator==(const CacheLimits&) const = default;
};

struct CacheReport {
  uint64_t files = 0;
  uint64_t bytes = 0;

  bool operator==(const CacheReport&) const = default;
};

namespace thumbs {

// One entry file found in the folder.
struct Entry {
  fs::path path;
  SystemTime modified;  // the Unix epoch when it cannot be represented
  uint64_t size = 0;
};

// The Preferences page's status line for a measured or emptied cache: "Emptied: removed {} ({}).",
// "The disk cache was already empty.", "In use: {} for {}.", "The disk cache is empty." with
// "1 thumbnail" / "{} thumbnails" and the size in decimal units.
std::string cache_status_text(const CacheReport& report, bool emptied);

}  // namespace thumbs

class ThumbCache {
 public:
  // What the cache asks of its surroundings; empty functions mean the system clock and statvfs
  // (available blocks × fragment size).
  struct Hooks {
    std::function<SystemTime()> now;
    std::function<std::optional<uint64_t>(const fs::path&)> free_space;
  };

  ThumbCache(fs::path dir, CacheLimits limits, Hooks hooks = {});

  // "thumbs" in `chosen` when set, else in the per-user cache folder, else "korvel-thumbs" in the
  // temporary folder.
  static fs::path folder_for(const std::optional<fs::path>& chosen,
                             const std::optional<fs::path>& user_cache);
  // size_mb and reserve_mb in bytes (shifted by 20 in 64 bits); expire_days × 86400 s when
  // expiry is on.
  static CacheLimits limits_for(const settings::CacheSettings& settings);
  // The cache of the settings; the folder is created by the first write.
  static std::shared_ptr<ThumbCache> create(const settings::CacheSettings& settings,
                                            const std::optional<fs::path>& user_cache,
                                            Hooks hooks = {});

  const fs::path& dir() const { return dir_; }
  CacheLimits limits() const;
  // Replaces the size budget, the reserve and the expiry (any thread, under the lock): the next
  // write and the next prune use them; nothing is removed here.
  void set_limits(const CacheLimits& limits);
  // Bytes written since the last prune or clear.
  uint64_t written() const { return written_.load(); }
  // The folder joined with an entry name.
  fs::path entry_path(std::string_view name) const { return dir_ / name; }

  // Stores `data` under `path` (the folder joined with an entry name) through its own temporary
  // file and a rename. Succeeds without writing when the reserve cannot be kept even after a
  // prune; prunes after more than a tenth of the budget was written since the last prune. Errors
  // (folder, write, rename) are the I/O kind and leave no temporary file behind.
  ThumbResult<void> write_entry(const fs::path& path, std::string data);
  // Removes stale temporary files, expired entries and, oldest first, what exceeds the budget or
  // eats into the reserve.
  CacheReport prune();
  // Removes every entry and temporary file and resets the written count.
  CacheReport clear();
  // Ends writing for good (any thread): returns once the writes in progress have finished; every
  // later `write_entry` stores nothing and succeeds, as when the disk has no room. A `clear` after
  // it leaves the folder without entries even while the writers still work.
  void stop_writing();
  // The number and total size of the entries.
  CacheReport measure() const;

  // The entry files of a folder (regular files with entry names, links not followed); empty when
  // it cannot be read.
  static std::vector<thumbs::Entry> entries(const fs::path& dir);
  // 16 ASCII hexadecimal digits followed by exactly ".jpg" or ".peaks".
  static bool is_entry_name(std::string_view name);
  // Whether a name is one of a write's temporary files: at least 22 bytes, 16 hexadecimal
  // digits first, ".tmp" last.
  static bool is_temp_name(std::string_view name);
  // Removes temporary files modified more than an hour before `threshold`.
  static void remove_stale_tmp(const fs::path& dir, SystemTime threshold);

 private:
  SystemTime now() const;
  std::optional<uint64_t> free_space() const;
  // `write_entry` once writing is allowed and counted as in progress.
  ThumbResult<void> store(const fs::path& path, std::string data);

  fs::path dir_;
  Hooks hooks_;
  mutable std::mutex mu_;
  CacheLimits limits_;  // guarded by mu_
  std::atomic<uint64_t> written_{0};
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  int writing_ = 0;       // writes in progress; guarded by gate_mu_
  bool stopped_ = false;  // writing stopped for good; guarded by gate_mu_
};

}  // namespace korvel::media
