// The loupe window's keys: which action a key name with its Command (Control on Linux) and Shift
// flags stands for, given whether a clip is loaded and playing. The first matching row wins; a
// key that matches no row is not the loupe's. Pure; any thread.
#pragma once

#include <string_view>

namespace korvel::app::loupe_keys {

enum class Action {
  None,
  PlayPause,  // space with a clip: pause when playing, else play
  Step,       // value: frames (−10 or +10)
  Back,       // J: five seconds back
  Pause,      // K
  Faster,     // L while playing: one speed step up
  PlayAtOne,  // L while paused: speed 1.0, then play
  Rate,       // value: stars 0–5
  Label,      // value: colour label 0–5
  Go,         // value: relative step, or kFirst / kLast
  Mark,       // space without a clip: flip the shown item's mark
  Close,
};

inline constexpr int kFirst = -1000000;
inline constexpr int kLast = 1000000;

struct Command {
  Action action = Action::None;
  int value = 0;
  bool operator==(const Command&) const = default;
};

Command action_for(std::string_view key, bool command, bool shift, bool clip, bool playing);

}  // namespace korvel::app::loupe_keys
