#include "desktop/app/loupe_keys.hpp"

namespace korvel::app::loupe_keys {

Command action_for(std::string_view key, bool command, bool shift, bool clip, bool playing) {
  const bool digit = key.size() == 1 && key[0] >= '0' && key[0] <= '5';
  if (command) {
    // With Command held only the label digits are the loupe's.
    if (digit) return {Action::Label, key[0] - '0'};
    return {};
  }
  if (clip) {
    if (key == "space") return {Action::PlayPause, 0};
    if (shift && key == "left") return {Action::Step, -10};
    if (shift && key == "right") return {Action::Step, 10};
    if (key == "j" || key == "J") return {Action::Back, 0};
    if (key == "k" || key == "K") return {Action::Pause, 0};
    if (key == "l" || key == "L") return {playing ? Action::Faster : Action::PlayAtOne, 0};
  }
  if (digit) return {Action::Rate, key[0] - '0'};
  if (key == "left") return {Action::Go, -1};
  if (key == "right") return {Action::Go, 1};
  if (key == "home") return {Action::Go, kFirst};
  if (key == "end") return {Action::Go, kLast};
  if (key == "space") return {Action::Mark, 0};
  if (key == "escape") return {Action::Close, 0};
  return {};
}

}  // namespace korvel::app::loupe_keys
