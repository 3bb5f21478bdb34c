#include "support/camera_fixture.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "engine/camera/scan.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

fs::path touch(const fs::path& root, std::string_view rel, std::string_view bytes) {
  const fs::path p = root / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

fs::path mkdir(const fs::path& root, std::string_view rel) {
  const fs::path p = root / rel;
  fs::create_directories(p);
  return p;
}

void set_mtime(const fs::path& p, int64_t secs, long nanos) {
  // The access time is passed as it stands, not as UTIME_OMIT, which exfat-fuse ignores.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("lstat failed for " + p.string());
  struct timespec ts[2];
  ts[0] = st.st_atim;
  ts[1].tv_sec = static_cast<time_t>(secs);
  ts[1].tv_nsec = nanos;
  if (::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed for " + p.string());
}

bool set_immutable(const fs::path& p, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

void without_permission_bypass(const std::function<void()>& fn) {
  std::thread t([&] {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &hdr, data) == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
      ::syscall(SYS_capset, &hdr, data);
    }
    fn();
  });
  t.join();
}

Result<std::vector<camera::SourceFile>> scan_all(const std::filesystem::path& source) {
  auto scanned = camera::scan(source, camera::Selection::all());
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  for (const auto& f : scanned->unreadable) {
    ADD_FAILURE() << "the scan left out " << f.shown << ": " << f.error;
  }
  return std::move(scanned->files);
}

namespace {
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
}  // namespace

std::string box(std::string_view type, std::string_view payload) {
  return be32(static_cast<uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}

std::string box64(std::string_view type, std::string_view payload) {
  const uint64_t size = 16 + payload.size();
  return be32(1) + std::string(type) + be32(static_cast<uint32_t>(size >> 32)) +
         be32(static_cast<uint32_t>(size)) + std::string(payload);
}

}  // namespace korvel::test
