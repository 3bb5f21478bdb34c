// GoPro cards: recognition (a DCF folder of DCIM ending in GOPRO, or MISC/version.txt) and the
// chapter rule that gives all chapters of one clip a shared recording key. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/camera/layout.hpp"

namespace korvel::camera::gopro {

std::optional<CardLayout::GoPro> detect(const std::filesystem::path& root);

// "G", a letter, 2 digits of chapter and 4 of file number (exactly 8 bytes): the key is the first
// two and the last four characters, upper-cased (GX010123 and gx020123 give GX0123).
std::optional<std::string> recording(std::string_view stem);

}  // namespace korvel::camera::gopro
