// A destination's volume: what identifies it when the destination is chosen or first used, and
// whether its folder is still on it.
//
// A drive mounted at a folder of its own leaves that folder behind, empty, on the system disk
// when it is unmounted: the path is still a folder, but not the drive's. The mount point that
// held the folder (and the file system's UUID, read from /dev/disk/by-uuid where the system names
// it) is remembered beside the path; a folder held by another mount point, or by a file system of
// another UUID, is not there. Plain file reads of the mount table; any thread.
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

// Whether `folder` is there as the destination it was chosen as: a folder, and, when its volume
// is known, on that volume (the same mount point, and the same UUID where both are known).
bool dest_there(const fs::path& folder, const settings::DestVolume& volume,
                const system::Places& places = system::Places{});

// What a folder source no longer on the volume it was chosen on reads, named as the window names
// the source (`name`: its root's name).
std::string source_missing_text(std::string_view name);

}  // namespace korvel::ingest::ui
