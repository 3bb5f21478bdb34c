#include "engine/camera/dir_list.hpp"

#include "engine/camera/card_print.hpp"
#include "engine/camera/media.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "engine/util/volume_uuid.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::camera {

namespace {

// The immutable flag through the inode-flags ioctl, for file systems whose statx does not report
// it. A file that cannot be opened, or a file system without inode flags, counts as not immutable;
// `*supported` is cleared when the file system says it has no inode flags, so the rest of a folder
// is not asked again.
bool immutable_by_ioctl(int dirfd, const char* name, bool* supported) {
  const int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok && supported && (err == ENOTTY || err == EOPNOTSUPP || err == EINVAL)) *supported = false;
  return ok && (flags & FS_IMMUTABLE_FL) != 0;
}

Result<FileStatus> status_at(int dirfd, const char* name, bool follow, bool* inode_flags) {
  struct statx sx {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME | mount_key_mask(), &sx) != 0)
    return std::unexpected(Error::from_errno(errno));
  FileStatus st;
  st.mtime_secs = sx.stx_mtime.tv_sec;
  st.mtime_nanos = sx.stx_mtime.tv_nsec;
  if (sx.stx_mask & STATX_BTIME)
    st.birth = std::pair{sx.stx_btime.tv_sec, int64_t{sx.stx_btime.tv_nsec}};
  st.size = sx.stx_size;
  st.mode = sx.stx_mode;
  st.device = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  st.inode = sx.stx_ino;
  st.mount = mount_key(sx);
  if (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) {
    st.immutable = (sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  } else if (S_ISREG(st.mode) && (st.mode & 0222) != 0 && (!inode_flags || *inode_flags)) {
    // Only asked when the permission bits alone do not already lock the file.
    st.immutable = immutable_by_ioctl(dirfd, name, inode_flags);
  }
  return st;
}

}  // namespace

bool FileStatus::is_regular() const {
  return S_ISREG(mode);
}
bool FileStatus::is_dir() const {
  return S_ISDIR(mode);
}

Result<FileStatus> file_status(const std::filesystem::path& path, bool follow) {
  return status_at(AT_FDCWD, path.c_str(), follow, nullptr);
}

namespace {

constexpr long kFatMagic = 0x4d44;        // MSDOS_SUPER_MAGIC: the kernel's vfat and msdos
constexpr long kExfatMagic = 0x2011BAB0;  // EXFAT_SUPER_MAGIC
constexpr long kFuseMagic = 0x65735546;   // FUSE_SUPER_MAGIC: exfat-fuse, fusefat and others

// The block device a FUSE mount without one of its own reads (fusefat mounted by mount(8) names
// it as its source): the source of its line in the mount table, when that is a device path.
std::filesystem::path fuse_source(dev_t dev) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string number = fmt::format("{}:{}", major(dev), minor(dev));
  for (std::string line; std::getline(in, line);) {
    // "36 35 0:44 / /media/card rw - fuse /dev/sdb1 rw": id, parent, device, root, point, ...
    std::istringstream fields(line);
    std::string id, parent, device;
    fields >> id >> parent >> device;
    if (device != number) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) return {};
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    tail >> type >> source;
    if (!source.starts_with("/dev/") || source.find('\\') != std::string::npos) return {};
    return source;
  }
  return {};
}

Volume read_volume(const struct statfs& sfs, dev_t dev) {
  const long type = static_cast<long>(sfs.f_type);
  Volume v;
  v.stable_inodes = type != kFatMagic && type != kExfatMagic && type != kFuseMagic;
  const uint64_t type_mix = uint64_t(sfs.f_type) * 0x9E3779B97F4A7C15ull;
  if (v.stable_inodes) {
    int id[2];
    static_assert(sizeof id == sizeof sfs.f_fsid);
    std::memcpy(id, &sfs.f_fsid, sizeof id);
    const uint64_t fsid = uint64_t(uint32_t(id[0])) | uint64_t(uint32_t(id[1])) << 32;
    // The type folded in, so that two file systems of different kinds never share an identity.
    if (fsid != 0) v.identity = fsid ^ type_mix;
    return v;
  }
  // FAT, exFAT and FUSE give no f_fsid of their own (the device's number, or none): the serial
  // the card was formatted with names it.
  std::filesystem::path device = volume_uuid::block_device(dev);
  if (device.empty() && type == kFuseMagic) device = fuse_source(dev);
  const std::string uuid = volume_uuid::of_device(device);
  if (!uuid.empty()) {
    v.identity = hash::xxh64(uuid.data(), uuid.size()) ^ type_mix;
    if (v.identity == 0) v.identity = 1;
  }
  return v;
}

}  // namespace

Volume volume_of(int fd) {
  struct statx sx {};
  const bool asked = ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | mount_key_mask(), &sx) == 0;
  // A mount's key is never another mount's, and a card swapped is mounted anew: what one mount
  // said of its volume holds for it. Per thread, the last one asked (a run reads one card).
  thread_local uint64_t cached_mount = 0;
  thread_local Volume cached;
  const uint64_t key = asked ? mount_key(sx) : 0;
  if (key != 0 && key == cached_mount) return cached;
  struct statfs sfs {};
  if (::fstatfs(fd, &sfs) != 0) return {};
  const dev_t dev = asked ? makedev(sx.stx_dev_major, sx.stx_dev_minor) : 0;
  Volume v = read_volume(sfs, dev);
  v.mount = key;
  if (key != 0) {
    cached_mount = key;
    cached = v;
  }
  return v;
}

uint64_t volume_identity(int fd) {
  return volume_of(fd).identity;
}

std::optional<FileTime> normalize_time(int64_t secs, int64_t nanos) {
  if (secs <= 0 && nanos < 0 && nanos > -1'000'000'000) {
    secs -= 1;
    nanos += 1'000'000'000;
  }
  if (nanos < 0 || nanos > 999'999'999) return std::nullopt;
  return FileTime{secs, static_cast<uint32_t>(nanos)};
}

namespace detail {

void DirCloser::operator()(DIR* d) const {
  ::closedir(d);
}

Result<Listing> Listing::read(const std::filesystem::path& folder) {
  Listing l;
  l.folder_ = folder;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::from_errno(errno));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(Error::from_errno(err));
  }
  l.dir_.reset(d);
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(Error::from_errno(errno));
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryType t = EntryType::Unknown;
    switch (e->d_type) {
      case DT_REG:
        t = EntryType::File;
        break;
      case DT_DIR:
        t = EntryType::Dir;
        break;
      case DT_LNK:
        t = EntryType::Link;
        break;
      case DT_UNKNOWN:
        break;
      default:
        t = EntryType::Other;
    }
    l.entries_.push_back({std::string(name), t});
  }
  return l;
}

Result<EntryType> Listing::type_of(const DirEntry& e) const {
  if (e.type != EntryType::Unknown) return e.type;
  struct stat st {};
  if (::fstatat(::dirfd(dir_.get()), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(Error::from_errno(errno));
  if (S_ISREG(st.st_mode)) return EntryType::File;
  if (S_ISDIR(st.st_mode)) return EntryType::Dir;
  if (S_ISLNK(st.st_mode)) return EntryType::Link;
  return EntryType::Other;
}

Result<FileStatus> Listing::status(const DirEntry& e, bool follow) const {
  auto st = status_at(::dirfd(dir_.get()), e.name.c_str(), follow, &inode_flags_);
  if (!st) return st;
  if (!volume_known_) {
    volume_ = volume_identity(::dirfd(dir_.get()));
    volume_known_ = true;
  }
  st->volume = volume_;
  return st;
}

}  // namespace detail
}  // namespace korvel::camera
