// Zoom F6 recorder media: the rule that keys the tracks of one take (221231_001_Tr1, _TrLR, ...
// share 221231_001). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::camera::zoom_f6 {

// The stem before its last "_" when that "_" is not the first character and is followed by "Tr",
// "TR" or "tr" and then ASCII digits, or (upper-cased) exactly "LR", "L" or "R".
std::optional<std::string> take(std::string_view stem);

}  // namespace korvel::camera::zoom_f6
