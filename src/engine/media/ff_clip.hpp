// The FFmpeg clip: the `Clip` of every file that is not a Blackmagic RAW clip. It demuxes the
// container's best video stream (every other stream discarded), decodes it with frame threading,
// scales each frame with area averaging to the clip's target size as packed 8-bit RGB (one scaler
// per input width, height and pixel format) and then turns it upright by the stream's display
// matrix in quarter turns.
//
// One thread, the one that opened it. A failing FFmpeg call returns its code and leaves the clip
// usable; packets and frames that fail to decode are skipped.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/media/video.hpp"

namespace korvel::media {

// `media::open_sized` for files FFmpeg reads.
VideoResult<ClipPtr> open_ffmpeg(const fs::path& path, uint32_t max_side);

// The quarter turns clockwise that undo a display matrix whose counter-clockwise angle is
// `degrees` (FFmpeg's `av_display_rotation_get`); 0 when it is not a number.
uint32_t quarter_turns(double degrees);

}  // namespace korvel::media
