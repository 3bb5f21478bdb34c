// Fixtures for the volume list, eject and drive checks: lines of a mount table, fake system tools
// that record how they were called, and real FAT, exFAT and ext4 disk images on loop devices
// mounted by the kernel where it has the driver and through FUSE (fusefat, exfat-fuse) where it has
// not.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/util/fd.hpp"
#include "support/peers.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

// One /proc/self/mountinfo line for `point`, with the kernel's escapes (space \040, tab \011,
// newline \012, backslash \134) in the point and the source.
std::string mountinfo_line(const std::filesystem::path& point, std::string_view type,
                           std::string_view source, std::string_view options = "rw");

// Writes the executable shell script `dir/name` ("#!/bin/sh" and `body`); returns its path.
std::filesystem::path fake_tool(const std::filesystem::path& dir, std::string_view name,
                                std::string_view body);

// A disk image of `size_mib` MiB formatted with `label` (a FAT or exFAT one with a random serial
// of its own), on a loop device, mounted at `point` (created when missing). Needs root, losetup
// and the formatting and FUSE tools; when a step is refused, `mounted()` is false and `refusal()`
// says which and why. Unmounted (if still mounted), detached and removed at the end of the test.
class ImageMount {
 public:
  enum class Kind { Fat32, Exfat, Ext4 };
  ImageMount(Kind kind, const std::filesystem::path& point, std::string_view label,
             unsigned size_mib = 64);
  ~ImageMount();
  ImageMount(const ImageMount&) = delete;
  ImageMount& operator=(const ImageMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }
  // Under CI=true every refusal fails the test (KORVEL_REQUIRE_MOUNT): CI runs as root with the
  // tools that scripts/setup installs.
  bool refusal_is_failure() const { return in_ci(); }
  const std::filesystem::path& point() const { return point_; }
  const std::string& device() const { return device_; }
  // "the kernel's vfat", "fusefat", "exfat-fuse", "the kernel's ext4".
  const std::string& driver() const { return driver_; }

  // The card taken out of the reader: unmounted, and waited for until its driver and loop device
  // have let go of the image (a minute at most), so that what was written is on it. Its image
  // stays. False (and `refusal()` says why) when it cannot be.
  bool take_out();
  // The same image put back: on a loop device again (the next free one) and mounted at the same
  // point by the same driver. False (and `refusal()` says why) when it cannot be.
  bool put_back();

 private:
  bool step(const std::string& what, const std::vector<std::string>& argv);
  bool mount_image();

  TempDir dir_;
  Kind kind_;
  std::filesystem::path image_;
  std::filesystem::path point_;
  std::string device_;
  Fd loop_;  // holds the loop device until the destructor
  std::string driver_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace korvel::test
