// RØDE recorder media: a WAV file beside an egg file. Recordings are told apart by time: files
// whose start lies within 2 s of the previous file's end form one recording. Any thread.
#pragma once

#include <vector>

#include "engine/camera/media.hpp"
#include "engine/util/error.hpp"

namespace korvel::camera::rode {

// Sets `recording` (the stem of the recording's first file) and `started` (the file's creation
// time, or its modification time when the file system has none) of every record. A record whose
// file has vanished is logged and removed; any other failure to read a file's status fails with
// the system's error.
Result<void> recordings(std::vector<SourceFile>& list);

}  // namespace korvel::camera::rode
