// A card known by what it holds. Its serial (`Volume::identity`) tells two cards apart only where
// it can be read: not through a FUSE driver that names no device (fusefat), nor where this user
// may not read the device and no device database names it, and never between a card and a copy
// of its image. A device number tells nothing: the kernel gives a freed FUSE or loop device's
// number to the next mount. So each mount is known by its number (the unique mount number of
// Linux 6.8 and later, never given to another mount while the system runs; before that the mount
// number together with the count of mount-table changes, so that any remount is a new key), and
// a card by its print: the names, sizes and XXH64 of the first 64 KiB of a few of its files, taken
// when a scan first lists a mount. A file opened on another mount than the one it was scanned on
// is read only once that mount is shown to hold the same card: the same print (and the same
// serial where both are known). Two cards whose printed files begin with the same bytes are not
// told apart by the print; their serials, where known, still tell them.
//
// Thread safety: any thread. The prints and the verdicts on later mounts are kept in one table
// under a mutex (the last 64 scanned mounts); a verdict is read from the files once per pair of
// mounts, on the thread that first asks.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/camera/media.hpp"

namespace korvel::camera {

// The key of the mount that holds the open file or folder `fd`; 0 when the system gives no mount
// number.
uint64_t mount_key(int fd);
// The same of a statx result asked with `mount_key_mask()`.
uint64_t mount_key(const struct statx& sx);
unsigned mount_key_mask();

// Takes the print of the mount that holds `files` (a scan's result), unless one is kept for it.
// Only files still as the scan recorded them, on that mount, are printed; none is kept when none
// can be read.
void remember_card(const std::vector<SourceFile>& files);

// Whether the mount `now` (whose serial is `now_volume`, 0 when unknown) holds the card scanned
// on mount `scanned` (serial `scanned_volume`): No when the serials differ (both known) or a
// printed file there begins otherwise, is of another size or cannot be read; Yes when every
// printed file still there begins as it did (files gone, as a move takes them, are left out) or,
// with none of them there, both serials are known and equal; Unknown when nothing could be
// compared.
enum class SameCard : uint8_t { Yes, No, Unknown };
SameCard same_card(uint64_t scanned, uint64_t scanned_volume, uint64_t now, uint64_t now_volume);

}  // namespace korvel::camera
