// The mounted volumes: the list that the Ingest window's volume strip and the card watcher show,
// the test of volume names against the user's card-name patterns, and eject.
//
// A volume is a mount point directly below one of the volume roots (`Places::roots`: the udisks
// folders `/media/$USER`, `/run/media/$USER` and `/mnt`) that the mount table lists, that is not a
// pseudo file system and not hidden from file managers (`x-gvfs-hide`).
//
// `list_volumes` and `eject` block (file-system calls, card detection, tools) and run on worker
// threads; they touch no shared state. `name_matches` is pure. Any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/system/mounts.hpp"
#include "engine/util/error.hpp"

namespace korvel::system::volumes {

struct Volume {
  std::filesystem::path path;  // the mount point, `<root>/<name>`
  std::string name;            // the entry name, invalid UTF-8 replaced
  uint64_t used = 0;           // total − free, at least 0; equal to `total` when free is unknown
  uint64_t total = 0;          // 0 when the file system cannot be queried
  bool card = false;           // a camera card or recorder layout was recognised on it
  // The space Korvel can write there (available blocks × fragment size, without the blocks the
  // file system keeps for root); absent when the query failed.
  std::optional<uint64_t> available = std::nullopt;

  // Free space as the Ingest window shows it: the available space, the same figure a
  // destination's free space and the free-space checks read; total − used when unknown.
  uint64_t free() const {
    if (available) return std::min(*available, total);
    return used > total ? 0 : total - used;
  }
  bool operator==(const Volume&) const = default;
};

// The volumes below `places.roots`, cards first, then by path component by component. Never
// fails: a root or an entry that cannot be read is left out.
std::vector<Volume> list_volumes(const Places& places);
std::vector<Volume> list_volumes();  // this computer

// Whether any piece of the ';'-separated `patterns` (pieces trimmed, blank pieces skipped)
// matches `name` as a case-insensitive wildcard pattern ('*' any run of characters). An empty
// name never matches.
bool name_matches(std::string_view patterns, std::string_view name);

// Unmounts a listed volume and, for a local disk, powers it off (udisks); shares and FUSE mounts
// are unmounted with umount / fusermount. Then waits up to 5 s until the path is no longer a
// mount point. Errors: "{} is not an ejectable volume", "eject failed: {}" (the tool's message),
// "{} is still mounted (in use?)", or the system's error when the tool cannot be started.
Result<void> eject(const std::filesystem::path& path, const Places& places);
Result<void> eject(const std::filesystem::path& path);  // this computer

namespace platform {

// Appends the volumes directly below `root` to `out`, in directory order, applying the entry
// test; `mounts` is the mount table read once for the whole listing.
void list_under(const std::filesystem::path& root, const std::vector<Mount>& mounts,
                const Places& places, std::vector<Volume>& out);

}  // namespace platform

}  // namespace korvel::system::volumes
