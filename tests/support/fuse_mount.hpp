// A fresh FAT-family file system image mounted through FUSE on a temporary folder, for tests that
// need the file systems of camera cards and shuttle drives where the kernel has no driver for
// them: exFAT through exfat-fuse (on a loop device, as exfat-fuse mounts block devices only) and
// FAT through fusefat. Unmounted, and the image removed, at the end of the test.
//
// Making the mount needs root (or the FUSE and loop permissions), /dev/fuse and the programs
// mkfs.exfat, mount.exfat-fuse, mkfs.vfat and fusefat. When it cannot be made, `mounted()` is false
// and `refusal()` says why; under CI=true that fails the test (KORVEL_REQUIRE_MOUNT), elsewhere it
// skips it. One thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/util/fd.hpp"
#include "support/peers.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

// The steps that every disk-image fixture shares (these scratch FUSE volumes and the volume
// list's images in support/volume_mounts.hpp).

// A program by name, in the system folders that a non-login root shell may lack, else on PATH.
std::string system_program(std::string_view name);

// Creates (or empties) the sparse image file `image` of `size` bytes. Empty, or why it cannot.
std::string create_image(const std::filesystem::path& image, uint64_t size);

// A loop device attached to an image file. It clears itself when its last user lets go: `fd`
// holds it until a mount holds it too. When it cannot be attached, `fd` is empty and `refusal`
// says why.
struct LoopDevice {
  std::string device;  // "/dev/loopN"
  Fd fd;
  std::string refusal;
};
LoopDevice attach_loop(const std::filesystem::path& image);

enum class FuseKind { ExFat, Fat };

// "exFAT" or "FAT".
std::string_view fuse_kind_name(FuseKind kind);

class ScratchFuseMount {
 public:
  struct Options {
    uint64_t size = 64 * 1024 * 1024;  // bytes of the image
    std::string label;                 // volume label; none when empty
    std::string cluster;               // exFAT's cluster size as mkfs.exfat -c takes it ("1M")
  };

  explicit ScratchFuseMount(FuseKind kind) : ScratchFuseMount(kind, Options{}) {}
  ScratchFuseMount(FuseKind kind, const Options& options);
  ~ScratchFuseMount();
  ScratchFuseMount(const ScratchFuseMount&) = delete;
  ScratchFuseMount& operator=(const ScratchFuseMount&) = delete;

  FuseKind kind() const { return kind_; }
  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }
  // Under CI=true every refusal fails the test: CI installs the programs and runs as root.
  bool refusal_is_failure() const { return in_ci(); }
  // The mount point (the volume's root folder).
  const std::filesystem::path& path() const { return mount_point_; }
  // The image file that holds the file system.
  const std::filesystem::path& image() const { return image_; }
  // Unmounts now (the volume goes away as a pulled card would); idempotent.
  void unmount();
  // Kills the process that serves the mount (SIGKILL), as a FUSE driver that crashes: from then
  // on the volume's files answer "Transport endpoint is not connected", while the kernel may
  // still answer stat() from its attribute cache for a while. Returns once the process is gone
  // (or a zombie); false when no process served the mount or it outlived a minute.
  bool kill_server();
  // Unmounts (a mount whose server is dead too) and mounts the same image again, as the drive
  // plugged back in. False, with `refusal()` saying why, when it cannot.
  bool remount();

 private:
  bool make(const Options& options);
  bool mount_image();
  bool fail(std::string why);

  FuseKind kind_;
  TempDir dir_;
  std::filesystem::path image_, mount_point_, log_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace korvel::test
