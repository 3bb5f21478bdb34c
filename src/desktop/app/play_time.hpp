// The time texts of the loupe's transport: its timecode and clock displays and its playhead
// fraction. Pure functions on values; any thread. Nothing fails: a start timecode that does not
// read counts from zero.
#pragma once

#include <optional>
#include <string>

namespace korvel::app::play_time {

// The timecode at `position` seconds into a clip that starts at `start` ("hh:mm:ss:ff", ";"
// before the frames for drop-frame) and runs at `fps` frames per second (0: unknown, counted at
// 25). Drop-frame starts are counted and shown with drop-frame numbering; hours wrap at 24.
std::string timecode(const std::optional<std::string>& start, double fps, double position);

// "position / duration", each as "hh:mm:ss" (`project::format_duration`).
std::string clock(double position, double duration);

// position ÷ duration, not clamped; 0 without a duration.
double playhead(double position, double duration);

}  // namespace korvel::app::play_time
