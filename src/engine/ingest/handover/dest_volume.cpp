#include "engine/ingest/handover/dest_volume.hpp"

#include <fmt/format.h>

#include "engine/util/display_text.hpp"
#include "engine/util/volume_uuid.hpp"

namespace korvel::ingest::ui {

namespace {

// The UUID of the file system whose device is `source` (the mount table's own /dev), as the
// source's checks read a card's (`volume_uuid::of_device`); empty for FUSE without a device, a
// network share, or a device that names none.
std::string uuid_of(const std::string& source) {
  return volume_uuid::of_device(source);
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
  return settings::DestVolume{m->point, uuid_of(m->source), folder};
}

DestPlace dest_place(const fs::path& folder, const settings::DestVolume& volume,
                     const system::Places& places) {
  using Is = DestPlace::Is;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {Is::Gone, std::nullopt};
  // Remembered before volumes were, or for another folder: the folder alone.
  if (!volume.known_for(folder)) return {Is::There, std::nullopt};
  DestPlace out{Is::There, dest_volume(folder, places)};
  if (!out.now) return out;  // the mount table says nothing: nothing to tell it by
  const auto same_uuid = [](const std::string& a, const std::string& b) {
    return a.empty() || b.empty() || a == b;
  };
  if (system::same_path(out.now->mount_point, volume.mount_point)) {
    if (!same_uuid(volume.uuid, out.now->uuid)) out.is = Is::Gone;  // another drive at its place
    return out;
  }
  // On another mount: its own volume still mounted means the path leads elsewhere now. Its mount
  // point no longer a mount (or another file system there): the folder that fell through to the
  // file system below its mount point is its drive's folder left behind, and that drive is gone;
  // a folder on a drive of its own (a link, a path that leads to another drive now) is elsewhere.
  const auto mounts = system::read_mounts(places.mountinfo);
  const system::Mount* own = system::mount_at(mounts, volume.mount_point);
  if (own) {
    out.is = same_uuid(volume.uuid, uuid_of(own->source)) ? Is::Elsewhere : Is::Gone;
    return out;
  }
  const system::Mount* below = system::mount_holding(mounts, volume.mount_point);
  const bool fell_through = !below || system::same_path(below->point, out.now->mount_point);
  out.is = fell_through ? Is::Gone : Is::Elsewhere;
  return out;
}

bool dest_there(const fs::path& folder, const settings::DestVolume& volume,
                const system::Places& places) {
  return dest_place(folder, volume, places).is == DestPlace::Is::There;
}

std::string volume_name(const settings::DestVolume& volume) {
  return display_text::display_name(volume.mount_point);
}

std::string elsewhere_text(std::string_view name, const settings::DestVolume& chosen,
                           const settings::DestVolume& now) {
  return fmt::format("{} is on {} now, not on {} where it was chosen: choose it again to use it",
                     name, volume_name(now), volume_name(chosen));
}

std::string source_missing_text(std::string_view name) {
  return std::string(name) + " is not there: is the card connected?";
}

}  // namespace korvel::ingest::ui
