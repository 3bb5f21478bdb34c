#include "engine/system/volumes.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/camera/layout.hpp"
#include "engine/camera/walk.hpp"
#include "engine/settings/preferences.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/process_capture.hpp"
#include "engine/util/text.hpp"

namespace korvel::system::volumes {

namespace fs = std::filesystem;

namespace {

std::optional<struct statvfs> query_vfs(const fs::path& path) {
  struct statvfs v {};
  if (::statvfs(path.c_str(), &v) != 0) return std::nullopt;
  return v;
}

// The tool's message for "eject failed: {}": its standard error, else its standard output.
std::string tool_message(const process::Captured& c) {
  auto err = text::trim(c.err);
  if (!err.empty()) return text::lossy_utf8(err);
  return text::lossy_utf8(text::trim(c.out));
}

Result<void> run_tool(const fs::path& program, const std::vector<std::string>& args) {
  auto r = process::capture(program, args);
  if (!r) return std::unexpected(r.error());
  if (!r->status.success()) return fail("eject failed: {}", tool_message(*r));
  return {};
}

// What unmounts one volume: udisks for local disks (then powers the disk off), fusermount for
// FUSE mounts, umount for shares, for other mounts and where udisks is not installed.
Result<void> unmount(const Mount& mount, const Places& places) {
  const std::string point = mount.point.native();
  if (is_fuse(mount.type)) return run_tool(places.fusermount, {"-u", "--", point});
  if (share_protocol(mount.type) || !mount.source.starts_with("/dev/")) {
    return run_tool(places.umount, {"--", point});
  }
  auto r = process::capture(places.udisksctl, {"unmount", "-b", mount.source});
  if (!r && r.error().code == ENOENT) return run_tool(places.umount, {"--", point});
  if (!r) return std::unexpected(r.error());
  if (!r->status.success()) return fail("eject failed: {}", tool_message(*r));
  // The file system is unmounted and flushed; powering the disk off is the eject proper. It fails
  // for disks that cannot be powered off (loop devices, another partition still mounted); the
  // volume is safe to remove all the same, so that is only logged.
  if (auto disk = disk_of(places, mount.source)) {
    if (auto off = run_tool(places.udisksctl, {"power-off", "-b", "/dev/" + *disk}); !off) {
      log::get("korvel::system::volumes")
          ->warn("cannot power off /dev/{}: {}", *disk, off.error().text());
    }
  }
  return {};
}

}  // namespace

namespace platform {

void list_under(const fs::path& root, const std::vector<Mount>& mounts, const Places& places,
                std::vector<Volume>& out) {
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  for (const auto& raw : names) {
    Volume v;
    v.name = text::lossy_utf8(raw);
    if (v.name.starts_with('.') || v.name.starts_with("com.apple.")) continue;
    v.path = root / raw;
    struct stat st {};
    if (::lstat(v.path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (::stat(v.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const Mount* m = mount_at(mounts, v.path);
    if (!m || is_pseudo(m->type) || hidden_by_option(places, v.path)) continue;
    DIR* probe = ::opendir(v.path.c_str());
    if (!probe) continue;
    ::closedir(probe);
    if (auto vfs = query_vfs(v.path)) v.total = uint64_t(vfs->f_blocks) * vfs->f_frsize;
    if (auto vfs = query_vfs(v.path)) {
      const uint64_t free = uint64_t(vfs->f_bfree) * vfs->f_frsize;
      v.used = free > v.total ? 0 : v.total - free;
      v.available = uint64_t(vfs->f_bavail) * vfs->f_frsize;
    } else {
      v.used = v.total;
    }
    v.card = camera::detect(v.path).has_value();
    out.push_back(std::move(v));
  }
}

}  // namespace platform

std::vector<Volume> list_volumes(const Places& places) {
  const auto mounts = read_mounts(places.mountinfo);
  std::vector<Volume> out;
  for (const auto& root : places.roots) {
    // The kernel's table names mount points by their real path.
    std::error_code ec;
    const fs::path real = fs::canonical(root, ec);
    if (ec) continue;
    platform::list_under(real, mounts, places, out);
  }
  std::stable_sort(out.begin(), out.end(), [](const Volume& a, const Volume& b) {
    if (a.card != b.card) return a.card;
    return camera::path_less(a.path, b.path);
  });
  return out;
}

std::vector<Volume> list_volumes() {
  return list_volumes(Places::here());
}

bool name_matches(std::string_view patterns, std::string_view name) {
  return settings::name_patterns_match(patterns, name);
}

Result<void> eject(const fs::path& path, const Places& places) {
  const auto volumes = list_volumes(places);
  auto it = std::find_if(volumes.begin(), volumes.end(),
                         [&](const Volume& v) { return same_path(v.path, path); });
  if (it == volumes.end()) return fail("{} is not an ejectable volume", files::path_lossy(path));
  const Mount* mount = nullptr;
  const auto mounts = read_mounts(places.mountinfo);
  mount = mount_at(mounts, it->path);
  if (!mount) return fail("{} is not an ejectable volume", files::path_lossy(path));
  if (auto r = unmount(*mount, places); !r) return r;
  // The folder often stays after the unmount (always under /mnt), so the wait is for the mount
  // point to leave the table, not for the path to disappear.
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (!mount_at(read_mounts(places.mountinfo), it->path)) return {};
    if (clock::now() >= deadline) {
      return fail("{} is still mounted (in use?)", files::path_lossy(path));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

Result<void> eject(const fs::path& path) {
  return eject(path, Places::here());
}

}  // namespace korvel::system::volumes
