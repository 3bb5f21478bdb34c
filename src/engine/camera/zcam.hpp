// Z CAM cards: the reel folders of DCIM and the rule that keys the chapters of one clip
// (A001C001_0001 and A001C001_0002 share A001C001). Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::camera::zcam {

// The folders of root/DCIM whose names do not begin with ".", sorted; empty when DCIM cannot be
// listed.
std::vector<std::filesystem::path> reel_folders(const std::filesystem::path& root);

// The stem before its last "_" when that "_" is not the first character and is followed by exactly
// four ASCII digits.
std::optional<std::string> recording(std::string_view stem);

}  // namespace korvel::camera::zcam
