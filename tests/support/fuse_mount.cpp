#include "support/fuse_mount.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "support/process.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

namespace {

constexpr long kFuseSuperMagic = 0x65735546;

// Closes a descriptor at the end of a scope.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// A program by name, on PATH or in the system folders that a non-login root shell may lack.
std::string program(std::string_view name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::string(name);
}

// The last lines of a program's log, for a refusal message.
std::string tail(const fs::path& log) {
  std::string text = read_file(log);
  if (text.size() > 600) text = "…" + text.substr(text.size() - 600);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string_view fuse_kind_name(FuseKind kind) {
  return kind == FuseKind::ExFat ? "exFAT" : "FAT";
}

ScratchFuseMount::ScratchFuseMount(FuseKind kind, const Options& options)
    : kind_(kind),
      image_(dir_ / "volume.img"),
      mount_point_(dir_ / "mnt"),
      log_(dir_ / "programs.log") {
  mounted_ = make(options);
}

ScratchFuseMount::~ScratchFuseMount() {
  unmount();
}

bool ScratchFuseMount::fail(std::string why) {
  refusal_ =
      fmt::format("cannot mount a scratch {} volume through FUSE: {}", fuse_kind_name(kind_), why);
  return false;
}

bool ScratchFuseMount::make(const Options& options) {
  std::error_code ec;
  fs::create_directories(mount_point_, ec);
  if (ec) return fail("cannot create the mount point: " + ec.message());
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return fail(fmt::format("/dev/fuse: {}", std::strerror(errno)));
  }
  {
    int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(options.size)) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      return fail(fmt::format("cannot create the image: {}", std::strerror(err)));
    }
    ::close(fd);
  }

  std::vector<std::string> mkfs, mount;
  // exfat-fuse mounts block devices only (as root it always asks the kernel for a "fuseblk"
  // mount), so the exFAT image goes on a loop device. The loop device is set to clear itself when
  // its last user lets go; this object holds it open until the mount holds it too.
  Closer loop{-1};
  if (kind_ == FuseKind::ExFat) {
    mkfs = {program("mkfs.exfat")};
    if (!options.label.empty()) mkfs.insert(mkfs.end(), {"-L", options.label});
    mkfs.push_back(image_.string());
    Closer control{::open("/dev/loop-control", O_RDWR | O_CLOEXEC)};
    if (control.fd < 0) return fail(fmt::format("/dev/loop-control: {}", std::strerror(errno)));
    Closer img{::open(image_.c_str(), O_RDWR | O_CLOEXEC)};
    if (img.fd < 0) return fail(fmt::format("cannot open the image: {}", std::strerror(errno)));
    std::string device;
    for (int attempt = 0; attempt < 20 && loop.fd < 0; ++attempt) {
      const int n = ::ioctl(control.fd, LOOP_CTL_GET_FREE);
      if (n < 0) return fail(fmt::format("no free loop device: {}", std::strerror(errno)));
      device = fmt::format("/dev/loop{}", n);
      Closer candidate{::open(device.c_str(), O_RDWR | O_CLOEXEC)};
      if (candidate.fd < 0) return fail(fmt::format("{}: {}", device, std::strerror(errno)));
      loop_config config{};
      config.fd = static_cast<uint32_t>(img.fd);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(candidate.fd, LOOP_CONFIGURE, &config) == 0) {
        std::swap(loop.fd, candidate.fd);
      } else if (errno != EBUSY) {  // EBUSY: another process took that device first
        return fail(fmt::format("cannot attach {} to the image: {}", device, std::strerror(errno)));
      }
    }
    if (loop.fd < 0) return fail("every free loop device was taken by others meanwhile");
    mount = {program("mount.exfat-fuse"), device, mount_point_.string()};
  } else {
    mkfs = {program("mkfs.vfat")};
    if (!options.label.empty()) mkfs.insert(mkfs.end(), {"-n", options.label});
    mkfs.push_back(image_.string());
    mount = {program("fusefat"), "-o", "rw+", image_.string(), mount_point_.string()};
  }

  if (int rc = run_logged(mkfs, log_); rc != 0) {
    return fail(fmt::format("{} gave exit status {}: {}", mkfs[0], rc, tail(log_)));
  }
  if (int rc = run_logged(mount, log_); rc != 0) {
    return fail(fmt::format("{} gave exit status {}: {}", mount[0], rc, tail(log_)));
  }
  struct statfs st {};
  if (::statfs(mount_point_.c_str(), &st) != 0 || st.f_type != kFuseSuperMagic) {
    return fail(fmt::format("{} ended well but {} is no FUSE mount: {}", mount[0],
                            mount_point_.string(), tail(log_)));
  }
  return true;
}

void ScratchFuseMount::unmount() {
  if (!mounted_) return;
  mounted_ = false;
  if (::umount2(mount_point_.c_str(), 0) == 0) return;
  // Not root, or still busy: the FUSE helper, then a lazy unmount as the last resort.
  if (run_logged({program("fusermount"), "-u", mount_point_.string()}, log_) == 0) return;
  ::umount2(mount_point_.c_str(), MNT_DETACH);
}

}  // namespace korvel::test
