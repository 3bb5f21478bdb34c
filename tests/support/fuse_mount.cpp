/*
 * Builds a FAT or exFAT volume in a temporary folder and serves it through FUSE: the constructor
 * creates an image, formats it and mounts it, and a step that fails stores its reason and leaves
 * the object unmounted. Formatting happens only there, while mounting is a step of its own, so a
 * remount brings back the same image with its contents. The flag mounted_ decides whether
 * unmounting does anything; it stays true when the server is killed, since the dead mount still
 * has to be detached.
 */
#include "support/fuse_mount.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "support/child_process.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

namespace {

constexpr long kFuseSuperMagic = 0x65735546;

// The last lines of a program's log, for a refusal message.
std::string tail(const fs::path& log) {
  std::string text = read_file(log);
  if (text.size() > 600) text = "…" + text.substr(text.size() - 600);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string system_program(std::string_view name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  // The bare name leaves the search to whoever starts the program, and a failure to start it then
  // shows up as that step's refusal.
  return std::string(name);
}

std::string create_image(const fs::path& image, uint64_t size) {
  Fd fd(::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    return fmt::format("cannot create the image: {}", std::strerror(errno));
  }
  return {};
}

LoopDevice attach_loop(const fs::path& image) {
  LoopDevice loop;
  Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (!control) {
    loop.refusal = fmt::format("/dev/loop-control: {}", std::strerror(errno));
    return loop;
  }
  Fd img(::open(image.c_str(), O_RDWR | O_CLOEXEC));
  if (!img) {
    loop.refusal = fmt::format("cannot open the image: {}", std::strerror(errno));
    return loop;
  }
  // LOOP_CTL_GET_FREE names a free device but does not reserve it, so another process can attach
  // it before LOOP_CONFIGURE runs. That case answers EBUSY and the next round asks for a new
  // number; any other error ends the search at once.
  for (int attempt = 0; attempt < 20 && !loop.fd; ++attempt) {
    const int n = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (n < 0) {
      loop.refusal = fmt::format("no free loop device: {}", std::strerror(errno));
      return loop;
    }
    loop.device = fmt::format("/dev/loop{}", n);
    Fd candidate(::open(loop.device.c_str(), O_RDWR | O_CLOEXEC));
    if (!candidate) {
      loop.refusal = fmt::format("{}: {}", loop.device, std::strerror(errno));
      return loop;
    }
    loop_config config{};
    // LOOP_CONFIGURE takes the file and the flags in one call, so the device clears itself from
    // the moment it is attached. The kernel keeps its own reference to the image, which is why img
    // may close on return.
    config.fd = static_cast<uint32_t>(img.get());
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(candidate.get(), LOOP_CONFIGURE, &config) == 0) {
      loop.fd = std::move(candidate);
    } else if (errno != EBUSY) {  // EBUSY: another process took that device first
      loop.refusal =
          fmt::format("cannot attach {} to the image: {}", loop.device, std::strerror(errno));
      return loop;
    }
  }
  if (!loop.fd) loop.refusal = "every free loop device was taken by others meanwhile";
  return loop;
}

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
  // Runs before the members are destroyed, so the volume is detached from the mount point before
  // dir_ goes.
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
  if (std::string why = create_image(image_, options.size); !why.empty()) return fail(why);

  std::vector<std::string> mkfs;
  if (kind_ == FuseKind::ExFat) {
    mkfs = {system_program("mkfs.exfat")};
    if (!options.label.empty()) mkfs.insert(mkfs.end(), {"-L", options.label});
    if (!options.cluster.empty()) mkfs.insert(mkfs.end(), {"-c", options.cluster});
  } else {
    mkfs = {system_program("mkfs.vfat")};
    if (!options.label.empty()) mkfs.insert(mkfs.end(), {"-n", options.label});
  }
  mkfs.push_back(image_.string());
  if (int rc = run_logged(mkfs, log_); rc != 0) {
    return fail(fmt::format("{} gave exit status {}: {}", mkfs[0], rc, tail(log_)));
  }
  return mount_image();
}

bool ScratchFuseMount::mount_image() {
  std::vector<std::string> mount;
  // exfat-fuse mounts block devices only (as root it always asks the kernel for a "fuseblk"
  // mount), so the exFAT image goes on a loop device, held open here until the mount holds it.
  LoopDevice loop;
  if (kind_ == FuseKind::ExFat) {
    loop = attach_loop(image_);
    // The local loop closes its descriptor on every way out of this function. After a failed mount
    // that was the last user, so the device clears itself and needs no explicit detach.
    if (!loop.fd) return fail(loop.refusal);
    mount = {system_program("mount.exfat-fuse"), loop.device, mount_point_.string()};
  } else {
    mount = {system_program("fusefat"), "-o", "rw+", image_.string(), mount_point_.string()};
  }
  if (int rc = run_logged(mount, log_); rc != 0) {
    return fail(fmt::format("{} gave exit status {}: {}", mount[0], rc, tail(log_)));
  }
  // Exit status 0 does not prove that a mount exists. Without one, statfs describes the file
  // system that holds the temporary folder, and tests would quietly run on that instead of FAT or
  // exFAT.
  struct statfs st {};
  if (::statfs(mount_point_.c_str(), &st) != 0 || st.f_type != kFuseSuperMagic) {
    return fail(fmt::format("{} ended well but {} is no FUSE mount: {}", mount[0],
                            mount_point_.string(), tail(log_)));
  }
  return true;
}

bool ScratchFuseMount::kill_server() {
  // The server runs detached with the mount point among its arguments.
  const std::string program(kind_ == FuseKind::ExFat ? "mount.exfat-fuse" : "fusefat");
  pid_t server = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = read_file(e.path() / "cmdline");
    std::vector<std::string> argv;
    // The kernel ends each argument with a NUL: "fusefat\0-o\0rw+\0" gives three entries. A last
    // argument without its NUL runs to the end of the text.
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      argv.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (argv.empty() || fs::path(argv[0]).filename() != program) continue;
    // The program name alone would also match the server of another scratch volume; the mount
    // point tells them apart.
    if (std::ranges::find(argv, mount_point_.string()) == argv.end()) continue;
    server = static_cast<pid_t>(std::stol(pid));
    break;
  }
  // The pid is still 0 when nothing matched, and kill(0, …) would signal the test's own process
  // group, so it is checked first.
  if (server <= 0 || ::kill(server, SIGKILL) != 0) return false;
  const fs::path stat = fmt::format("/proc/{}/stat", server);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    // "pid (comm) S ...": gone, or a zombie that nobody reaped yet.
    const std::string st = read_file(stat);
    // The program name in parentheses may itself contain a parenthesis, so the last one marks
    // where the state begins: "812 (fusefat) Z 1" has " Z " right after it. An empty text means
    // the process is gone.
    const size_t paren = st.rfind(')');
    if (st.empty() || (paren != std::string::npos && st.compare(paren + 1, 3, " Z ") == 0)) {
      return true;
    }
    ::usleep(1000);
  }
  return false;
}

bool ScratchFuseMount::remount() {
  unmount();
  mounted_ = mount_image();
  return mounted_;
}

void ScratchFuseMount::unmount() {
  if (!mounted_) return;
  // Cleared before the attempts, so a second call, the destructor's included, returns at once
  // whichever of them did the work.
  mounted_ = false;
  if (::umount2(mount_point_.c_str(), 0) == 0) return;
  // Not root, or still busy: the FUSE helper, then a lazy unmount as the last resort.
  if (run_logged({system_program("fusermount"), "-u", mount_point_.string()}, log_) == 0) return;
  ::umount2(mount_point_.c_str(), MNT_DETACH);
}

}  // namespace korvel::test
