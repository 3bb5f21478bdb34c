#include "support/volume_mounts.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/system/mounts.hpp"
#include "engine/util/process_capture.hpp"
#include "engine/util/text.hpp"
#include "support/fuse_mount.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

namespace {

std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case ' ':
        out += "\\040";
        break;
      case '\t':
        out += "\\011";
        break;
      case '\n':
        out += "\\012";
        break;
      case '\\':
        out += "\\134";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string mountinfo_line(const fs::path& point, std::string_view type, std::string_view source,
                           std::string_view options) {
  static int id = 100;
  ++id;
  return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + escaped(point.native()) + " " +
         std::string(options) + " shared:1 - " + std::string(type) + " " + escaped(source) + " " +
         std::string(options) + "\n";
}

fs::path fake_tool(const fs::path& dir, std::string_view name, std::string_view body) {
  const fs::path p = dir / name;
  fs::create_directories(dir);
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
  return p;
}

bool ImageMount::step(const std::string& what, const std::vector<std::string>& argv) {
  auto r = process::capture(argv[0], {argv.begin() + 1, argv.end()});
  if (!r) {
    refusal_ = what + ": cannot run " + argv[0] + ": " + r.error().text();
    return false;
  }
  if (!r->status.success()) {
    refusal_ = what + ": " + argv[0] +
               " said: " + std::string(text::trim(r->err.empty() ? r->out : r->err)) + " (" +
               r->status.text() + ")";
    return false;
  }
  return true;
}

ImageMount::ImageMount(Kind kind, const fs::path& point, std::string_view label, unsigned size_mib)
    : point_(point) {
  if (::geteuid() != 0) {
    refusal_ = "mounting a disk image needs root";
    return;
  }
  std::error_code ec;
  fs::create_directories(point_, ec);
  const std::string image = (dir_ / "disk.img").native();
  if (std::string why = create_image(image, uint64_t(size_mib) << 20); !why.empty()) {
    refusal_ = why;
    return;
  }
  const std::string lab(label);
  if (kind == Kind::Fat32) {
    if (!step("formatting FAT32", {"mkfs.vfat", "-F", "32", "-s", "1", "-n", lab, image})) return;
  } else if (kind == Kind::Ext4) {
    if (!step("formatting ext4", {system_program("mkfs.ext4"), "-q", "-F", "-L", lab, image})) {
      return;
    }
  } else {
    if (!step("formatting exFAT", {"mkfs.exfat", "-L", lab, image})) return;
  }
  LoopDevice loop = attach_loop(image);
  if (!loop.fd) {
    refusal_ = "attaching a loop device: " + loop.refusal;
    return;
  }
  device_ = loop.device;
  loop_ = std::move(loop.fd);
  if (kind == Kind::Ext4) {
    if (::mount(device_.c_str(), point_.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0) {
      refusal_ = std::string("mounting ext4: ") + std::strerror(errno);
      return;
    }
    driver_ = "the kernel's ext4";
  } else if (kind == Kind::Fat32) {
    if (::mount(device_.c_str(), point_.c_str(), "vfat", MS_NOSUID | MS_NODEV, nullptr) == 0) {
      driver_ = "the kernel's vfat";
      mounted_ = true;
      return;
    }
    const std::string kernel = std::strerror(errno);
    driver_ = "fusefat";
    if (!step("mounting FAT32 with fusefat (the kernel said: " + kernel + ")",
              {"fusefat", "-o", "rw+", device_, point_.native()})) {
      return;
    }
  } else {
    driver_ = "exfat-fuse";
    if (!step("mounting exFAT with exfat-fuse", {"mount.exfat-fuse", device_, point_.native()})) {
      return;
    }
  }
  mounted_ = true;
}

ImageMount::~ImageMount() {
  if (mounted_ && system::mount_at(system::read_mounts("/proc/self/mountinfo"), point_)) {
    ::umount2(point_.c_str(), MNT_DETACH);
  }
  // The loop device clears itself once the mount and `loop_` have let go of it.
}

}  // namespace korvel::test
