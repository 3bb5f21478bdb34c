#include "support/volume_mounts.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>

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
    : kind_(kind), image_(dir_ / "disk.img"), point_(point) {
  if (::geteuid() != 0) {
    refusal_ = "mounting a disk image needs root";
    return;
  }
  std::error_code ec;
  fs::create_directories(point_, ec);
  const std::string image = image_.native();
  if (std::string why = create_image(image, uint64_t(size_mib) << 20); !why.empty()) {
    refusal_ = why;
    return;
  }
  const std::string lab(label);
  // A serial of its own, as a camera writes one when it formats a card: the formatting tools
  // take theirs from the clock, and two images formatted at once (tests run in parallel) may
  // share one.
  const std::string serial = fmt::format("{:08x}", std::random_device{}());
  if (kind == Kind::Fat32) {
    if (!step("formatting FAT32",
              {"mkfs.vfat", "-F", "32", "-s", "1", "-n", lab, "-i", serial, image})) {
      return;
    }
  } else if (kind == Kind::Ext4) {
    if (!step("formatting ext4", {system_program("mkfs.ext4"), "-q", "-F", "-L", lab, image})) {
      return;
    }
  } else {
    if (!step("formatting exFAT", {"mkfs.exfat", "-L", lab, image}) ||
        !step("giving the exFAT image its serial",
              {system_program("tune.exfat"), "-I", "0x" + serial, image})) {
      return;
    }
  }
  mounted_ = mount_image();
}

bool ImageMount::mount_image() {
  LoopDevice loop = attach_loop(image_);
  if (!loop.fd) {
    refusal_ = "attaching a loop device: " + loop.refusal;
    return false;
  }
  device_ = loop.device;
  loop_ = std::move(loop.fd);
  if (kind_ == Kind::Ext4) {
    if (::mount(device_.c_str(), point_.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0) {
      refusal_ = std::string("mounting ext4: ") + std::strerror(errno);
      return false;
    }
    driver_ = "the kernel's ext4";
  } else if (kind_ == Kind::Fat32) {
    if (::mount(device_.c_str(), point_.c_str(), "vfat", MS_NOSUID | MS_NODEV, nullptr) == 0) {
      driver_ = "the kernel's vfat";
      return true;
    }
    const std::string kernel = std::strerror(errno);
    driver_ = "fusefat";
    return step("mounting FAT32 with fusefat (the kernel said: " + kernel + ")",
                {"fusefat", "-o", "rw+", device_, point_.native()});
  } else {
    driver_ = "exfat-fuse";
    return step("mounting exFAT with exfat-fuse", {"mount.exfat-fuse", device_, point_.native()});
  }
  return true;
}

bool ImageMount::take_out() {
  if (!mounted_) return true;
  const fs::path backing =
      fs::path("/sys/block") / fs::path(device_).filename() / "loop" / "backing_file";
  const auto bound = [&] {
    std::ifstream in(backing);
    std::string file;
    std::getline(in, file);
    return file;
  };
  const std::string ours = bound();
  // Gone from its point at once, as a card pulled out is; what still reads it (a scan of the
  // window's) lets go of it in its time.
  if (::umount2(point_.c_str(), MNT_DETACH) != 0) {
    refusal_ = std::string("unmounting: ") + std::strerror(errno);
    return false;
  }
  mounted_ = false;
  loop_ = Fd();
  // The loop device clears itself at its last close: once the mount's last user has let go and
  // a FUSE driver has written what it holds and ended.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    if (ours.empty() || bound() != ours) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  refusal_ = device_ + " still holds the image a minute after its unmount";
  return false;
}

bool ImageMount::put_back() {
  if (mounted_) return true;
  mounted_ = mount_image();
  return mounted_;
}

ImageMount::~ImageMount() {
  if (mounted_ && system::mount_at(system::read_mounts("/proc/self/mountinfo"), point_)) {
    ::umount2(point_.c_str(), MNT_DETACH);
  }
  // The loop device clears itself once the mount and `loop_` have let go of it.
}

}  // namespace korvel::test
