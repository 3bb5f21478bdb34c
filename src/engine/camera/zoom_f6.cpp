/*
 * Finds the take a track file belongs to by checking and cutting off the track suffix of its stem.
 */
#include "engine/camera/zoom_f6.hpp"

#include <algorithm>

#include "engine/util/text.hpp"

namespace korvel::camera::zoom_f6 {

std::optional<std::string> take(std::string_view stem) {
  const size_t us = stem.rfind('_');
  if (us == std::string_view::npos || us == 0) return std::nullopt;
  const std::string_view track = stem.substr(us + 1);
  // At least one character must follow the two letters; otherwise all_of below would accept an
  // empty rest as digits.
  if (track.size() < 3) return std::nullopt;
  const std::string_view tr = track.substr(0, 2);
  if (tr != "Tr" && tr != "TR" && tr != "tr") return std::nullopt;
  const std::string_view rest = track.substr(2);
  const bool digits =
      std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::string up = text::ascii_upper(rest);
  if (!digits && up != "LR" && up != "L" && up != "R") return std::nullopt;
  return std::string(stem.substr(0, us));
}

}  // namespace korvel::camera::zoom_f6
