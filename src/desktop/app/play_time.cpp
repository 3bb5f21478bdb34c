#include "desktop/app/play_time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "engine/media/qt_atoms.hpp"
#include "engine/project/rows.hpp"

namespace korvel::app::play_time {

namespace tmcd = media::tmcd;

std::string timecode(const std::optional<std::string>& start, double fps, double position) {
  const bool known = std::isfinite(fps) && fps > 0;
  // The nominal rate counts the frames of a second (30 for 29.97); the real one turns seconds
  // into frames.
  const double nominal = known ? std::min(std::round(fps), 1000.0) : 25.0;
  const auto r = static_cast<uint32_t>(std::max(nominal, 1.0));
  const double rate = known ? std::max(fps, 1.0) : nominal;
  const auto tc = start ? tmcd::parse_tc(*start, r) : std::nullopt;
  const uint64_t first = tc ? tc->frame : 0;
  const double offset = std::isfinite(position) && position > 0 ? std::round(position * rate) : 0;
  // Past the longest count the numbering can show, the text stays at its last value.
  constexpr auto kMost = std::numeric_limits<uint32_t>::max();
  const uint64_t total = first + static_cast<uint64_t>(std::min(offset, double(kMost)));
  return tmcd::format_tc(static_cast<uint32_t>(std::min<uint64_t>(total, kMost)), r,
                         tc && tc->drop);
}

std::string clock(double position, double duration) {
  return fmt::format("{} / {}", project::format_duration(position),
                     project::format_duration(duration));
}

double playhead(double position, double duration) {
  return duration > 0 ? position / duration : 0.0;
}

}  // namespace korvel::app::play_time
