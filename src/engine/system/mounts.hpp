// The mount table as the volume list, the eject and the drive checks read it, and the places they
// read it from.
//
// On Linux removable volumes are the mount points directly below `/media/$USER`,
// `/run/media/$USER` (udisks) and `/mnt` (by hand or fstab); the kernel's table is
// `/proc/self/mountinfo`, and the `x-gvfs-hide` option that hides a volume from file managers
// lives only in libmount's `/run/mount/utab` and in `/etc/fstab`. `Places` names every one of
// these and the tools the layer runs, so tests hand it fixture trees and fake tools.
//
// Pure parsing plus plain file reads; any thread. Reading a table that is missing or unreadable
// gives an empty table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::system {

namespace fs = std::filesystem;

struct Places {
  std::vector<fs::path> roots;  // folders whose mounted children are volumes, in listing order
  // Folders below which drives are mounted (besides `roots` and fstab's points): a folder below
  // one of them is on a drive only where a drive is mounted on its way (drive_missing).
  std::vector<fs::path> drive_places;
  fs::path mountinfo = "/proc/self/mountinfo";
  fs::path utab = "/run/mount/utab";
  fs::path fstab = "/etc/fstab";
  fs::path sys = "/sys";
  // Tools, run with an argument vector; a name without "/" is looked up on PATH.
  fs::path lsblk = "lsblk";
  fs::path blkid = "blkid";
  fs::path udisksctl = "udisksctl";
  fs::path umount = "umount";
  fs::path fusermount = "fusermount3";

  // This computer: the roots of the user of this process ($USER, else the password entry).
  static Places here();
};

// One line of the mount table, its escapes (\040 space, \011 tab, \012 newline, \134 backslash)
// decoded.
struct Mount {
  fs::path point;
  std::string type;     // "ext4", "fuseblk", "fuse.fusefat", "cifs"
  std::string source;   // "/dev/sdb1", "//server/share", "fusefat"
  std::string options;  // per-mount and super-block options, comma-separated

  bool operator==(const Mount&) const = default;
};

// Decodes the octal escapes of a mount-table field.
std::string unescape(std::string_view field);

// The lines of a mountinfo text that parse, in table order (later mounts stack on earlier ones).
std::vector<Mount> parse_mountinfo(std::string_view text);
std::vector<Mount> read_mounts(const fs::path& mountinfo);

// The mount on top at exactly `point` (compared component by component), or nothing.
const Mount* mount_at(const std::vector<Mount>& mounts, const fs::path& point);
// The mount that holds `path`: the longest mount point that is `path` or one of its ancestors.
// `path` should be absolute and free of symbolic links.
const Mount* mount_holding(const std::vector<Mount>& mounts, const fs::path& path);

// Whether `point` carries `x-gvfs-hide` in the userspace table or in fstab.
bool hidden_by_option(const Places& places, const fs::path& point);
// Kernel file systems that are not storage (proc, sysfs, cgroup, autofs triggers, ...).
bool is_pseudo(std::string_view type);
bool is_fuse(std::string_view type);
// cifs, smb3, nfs, nfs4, davfs: the protocol shown for a share ("SMB", "NFS", "WebDAV").
std::optional<std::string> share_protocol(std::string_view type);

// The whole disk that the block device `source` ("/dev/sdb1", "/dev/disk/by-uuid/…") belongs to,
// by sysfs: "sdb" for a partition's device, the device's own name for a whole disk; nothing for a
// source that is not a block device known to sysfs.
std::optional<std::string> disk_of(const Places& places, std::string_view source);
// The kernel name of the block device `source` ("sdb1"), following /dev symbolic links.
std::optional<std::string> device_name(std::string_view source);

// When `path` is a volume root's child or lies below one, that child (`<root>/<name>`).
std::optional<fs::path> volume_slot(const std::vector<fs::path>& roots, const fs::path& path);

// Whether the drive that `path` belongs on is not mounted now, so that a folder made there would
// land on the disk below the mount point (and be hidden by the next mount). A fact of the file
// systems, not of names: `path` lies below a place where drives are mounted (`roots`,
// `drive_places`) or is or lies below a mount point of fstab (other than "/"), and the nearest
// folder of `path` that exists is on the file system that place itself is on (the one holding its
// parent folder), no drive mounted between them: a drive's mount point left empty, none left, or
// a name nothing was ever mounted at. A folder whose parents are merely missing on a mounted drive
// is not refused, nor is anything when the kernel's table cannot be read. Symbolic links of the
// part of `path` that exists are followed first.
bool drive_missing(const Places& places, const fs::path& path);

// Component-by-component equality and containment (a trailing separator or "." make no
// difference).
bool same_path(const fs::path& a, const fs::path& b);
bool within(const fs::path& inner, const fs::path& outer);

}  // namespace korvel::system
