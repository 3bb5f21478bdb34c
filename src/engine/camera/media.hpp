// The SourceFile record: one file found on a card, drive or folder, the unit of
// planning, clock checking and copying. Plain values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/util/file_time.hpp"
#include "engine/util/media_kind.hpp"

namespace korvel::camera {

struct SourceFile {
  std::filesystem::path path;            // full path as found
  std::string folder;                    // camera folder relative to the source, "/"-joined
  std::string stem;                      // name without its last extension (lossy UTF-8)
  std::string ext;                       // extension without the dot, case kept; may be empty
  std::optional<std::string> recording;  // key shared by the files of one recording or take
  FileTime modified;                     // modification time
  std::optional<FileTime> started;       // start of the recording when the scan knows it
  uint64_t size = 0;                     // bytes
  bool sidecar = false;                  // companion file taken along with a media file
  bool locked = false;                   // no write permission bit, or the immutable flag
  MediaKind kind = MediaKind::Raw;       // for a sidecar: the kind of its media file
  // Where the scan found it, so that its copy can tell it is still this file on this card: its
  // device and inode, the identity of its file system (`volume_identity`) and the key of the
  // mount it was listed on (`mount_key`, card_print.hpp); 0: not known (a record not made by a
  // scan).
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t volume = 0;
  uint64_t mount = 0;

  bool operator==(const SourceFile&) const = default;
};

// The file system that holds the open file or folder `fd`. Its identity: on ext4, XFS, Btrfs and
// the others with an f_fsid of their own its statfs f_fsid (drawn from the file system's UUID, so
// a card of the same label on the same device differs), folded with its type; on FAT, exFAT and
// FUSE (whose f_fsid is the device's number, or none) the serial the card was formatted with
// (`volume_uuid::of_device`), so that another card in the same slot differs and the same card
// put back does not. 0 when nothing names it. Whether its inode numbers stay with its files: not
// on FAT and exFAT, which number them as they are looked up. The key of its mount (`mount_key`).
//
// Asked again only when the mount is a new one (its key, per thread). Any thread.
struct Volume {
  uint64_t identity = 0;
  bool stable_inodes = true;
  uint64_t mount = 0;
};
Volume volume_of(int fd);
uint64_t volume_identity(int fd);

// A folder of the source that a scan could not list (a refused permission, the I/O error of a
// failing card): none of its files, nor of the folders below it, are in the scan's result.
struct UnreadableFolder {
  std::filesystem::path path;  // the folder as on disk
  std::string shown;           // its path below the scanned source, "/"-joined, lossy UTF-8
  std::string reason;          // the system's words without the error number ("Permission denied")
  std::string error;           // the full error text, for logs ("Permission denied (os error 13)")

  bool operator==(const UnreadableFolder&) const = default;
};

}  // namespace korvel::camera
