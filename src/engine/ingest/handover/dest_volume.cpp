#include "engine/ingest/handover/dest_volume.hpp"

namespace korvel::ingest::ui {

namespace {

// The UUID of the file system whose device is `source`, as /dev/disk/by-uuid names it (next to
// the mount table's own /dev); empty when none of its links leads to that device (FUSE, a
// network share, no udev).
std::string uuid_of(const std::string& source) {
  if (source.empty() || source.front() != '/') return {};
  std::error_code ec;
  const fs::path device = fs::canonical(source, ec);
  if (ec) return {};
  const fs::path dir = "/dev/disk/by-uuid";
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code link;
    if (fs::canonical(it->path(), link) == device && !link) return it->path().filename().string();
  }
  return {};
}

}  // namespace

std::optional<settings::DestVolume> dest_volume(const fs::path& folder,
                                                const system::Places& places) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const auto mounts = system::read_mounts(places.mountinfo);
  const system::Mount* m = system::mount_holding(mounts, real);
  if (!m) return std::nullopt;
  return settings::DestVolume{m->point, uuid_of(m->source)};
}

bool dest_there(const fs::path& folder, const settings::DestVolume& volume,
                const system::Places& places) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  if (!volume.known()) return true;  // remembered before volumes were: the folder alone
  const auto now = dest_volume(folder, places);
  if (!now) return true;  // the mount table says nothing: nothing to tell it by
  if (!system::same_path(now->mount_point, volume.mount_point)) return false;
  return volume.uuid.empty() || now->uuid.empty() || now->uuid == volume.uuid;
}

std::string source_missing_text(std::string_view name) {
  return std::string(name) + " is not there: is the card connected?";
}

}  // namespace korvel::ingest::ui
