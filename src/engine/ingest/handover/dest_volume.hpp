// A destination's volume: what identifies it when the destination is chosen or first used, and
// whether its folder is still on it.
//
// A drive mounted at a folder of its own leaves that folder behind, empty, on the system disk
// when it is unmounted: the path is still a folder, but not the drive's. The mount point that
// held the folder (and the file system's UUID, `volume_uuid::of_device`, the reader the
// source's checks use) is remembered beside the path; a folder held by another mount point, or by a
// file system of another UUID, is not there. Plain file reads of the mount table; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/settings/ingest_settings.hpp"
#include "engine/system/mounts.hpp"

namespace korvel::ingest::ui {

namespace fs = std::filesystem;

// The volume that holds `folder` now; none when it is not a folder or the mount table says
// nothing of it.
std::optional<settings::DestVolume> dest_volume(const fs::path& folder,
                                                const system::Places& places = system::Places{});

// Where `folder` is against the volume it was chosen on (`volume`, when known for it): there (on
// that volume: the same mount point, and the same UUID where both are known), gone (not a folder,
// or its volume is no longer mounted and the folder is the one it left behind on the file system
// below its mount point), or elsewhere (a folder on another mounted volume than its own, whether
// its own is still mounted or not: a link or a path that now leads to another drive), with the
// volume that holds it now.
struct DestPlace {
  enum class Is { There, Gone, Elsewhere } is = Is::There;
  std::optional<settings::DestVolume> now;  // the volume that holds the folder now, when known
};
DestPlace dest_place(const fs::path& folder, const settings::DestVolume& volume,
                     const system::Places& places = system::Places{});

// Whether `folder` is there as the destination it was chosen as (dest_place).
bool dest_there(const fs::path& folder, const settings::DestVolume& volume,
                const system::Places& places = system::Places{});

// A volume's name as the window names one it does not list: its mount point's name.
std::string volume_name(const settings::DestVolume& volume);

// "{name} is on {now} now, not on {chosen} where it was chosen: choose it again to use it".
std::string elsewhere_text(std::string_view name, const settings::DestVolume& chosen,
                           const settings::DestVolume& now);

// What a folder source no longer on the volume it was chosen on reads, named as the window names
// the source (`name`: its root's name).
std::string source_missing_text(std::string_view name);

}  // namespace korvel::ingest::ui
