// A volume's own name: the serial or UUID its file system was formatted with, as the system's
// block-device database names it (udev's /dev/disk/by-uuid links, and its record of the device,
// /run/udev/data, which udisks' IdUUID is read from and which every user may read), or read from
// the boot sector of FAT12/16/32 and exFAT where the device can be read (machines without udev
// have neither). A camera writes a new serial each time it
// formats a card, so two cards of one label in one reader slot have two names. The one reader of
// it for the source (camera) and the destinations (ingest/handover).
//
// Plain file reads; any thread; no shared state. Every failure gives an empty name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace korvel::volume_uuid {

// The serial of a FAT12/16/32 or exFAT boot sector (its first 512 bytes) as blkid shows it
// ("6B7F-7DD5"); empty for anything else.
std::string of_boot_sector(std::span<const uint8_t> sector);

// The UUID of the file system on the block device `device` ("/dev/sdb1"): the name of the
// `by_uuid` link that leads to it, else the ID_FS_UUID of its record in `udev_data`, else its
// boot sector's serial; empty when none names it.
std::string of_device(const std::filesystem::path& device,
                      const std::filesystem::path& by_uuid = "/dev/disk/by-uuid",
                      const std::filesystem::path& udev_data = "/run/udev/data");

// The block device whose number is `dev` ("/dev/loop3"), by sysfs; empty when the number is no
// block device's (an anonymous device of a FUSE or network mount).
std::filesystem::path block_device(dev_t dev, const std::filesystem::path& sys = "/sys");

}  // namespace korvel::volume_uuid
