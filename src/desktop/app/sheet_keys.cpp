#include "desktop/app/sheet_keys.hpp"

#include <algorithm>
#include <array>

namespace korvel::app::sheet_keys {

Command command_for(std::string_view key, bool command) {
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '5')
    return {command ? Action::Label : Action::Rate, key[0] - '0'};
  if (key == "left") return {Action::Move, -1};
  if (key == "right") return {Action::Move, 1};
  if (key == "up") return {Action::MoveRows, -1};
  if (key == "down") return {Action::MoveRows, 1};
  if (command) {
    if (key == "delete") return {Action::Delete, 0};
    if (key == "a" || key == "A") return {Action::SelectAll, 0};
    if (key == "d" || key == "D") return {Action::DeselectAll, 0};
    return {};
  }
  if (key == "space") return {Action::Toggle, 0};
  if (key == "enter") return {Action::Open, 0};
  if (key == "escape") return {Action::ClearRing, 0};
  return {};
}

size_t moved(std::optional<size_t> current, long long step, size_t count) {
  if (!current) return 0;
  const long long last = static_cast<long long>(count) - 1;
  return static_cast<size_t>(std::clamp(static_cast<long long>(*current) + step, 0LL, last));
}

uint8_t next_label(uint8_t label) {
  return label >= 5 ? 0 : static_cast<uint8_t>(label + 1);
}

uint8_t turned(uint8_t stored, bool right) {
  // Index: stored orientation 1–8; the EXIF orientations after one quarter turn.
  static constexpr std::array<uint8_t, 9> kRight = {0, 6, 7, 8, 5, 2, 3, 4, 1};
  static constexpr std::array<uint8_t, 9> kLeft = {0, 8, 5, 6, 7, 4, 1, 2, 3};
  const uint8_t from = stored >= 1 && stored <= 8 ? stored : 1;
  return right ? kRight[from] : kLeft[from];
}

std::pair<size_t, size_t> rows_span(int first, int last, int widen, size_t columns, size_t count) {
  const size_t c = std::max<size_t>(columns, 1);
  const size_t lo = static_cast<size_t>(std::max(first - widen, 0)) * c;
  const size_t hi = std::min((static_cast<size_t>(std::max(last + widen, 0)) + 1) * c, count);
  return {std::min(lo, hi), hi};
}

}  // namespace korvel::app::sheet_keys
