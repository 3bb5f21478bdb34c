// What the About and licences windows say about the FFmpeg libraries this program runs with:
// their version and the licence they were built under, both asked of the libraries at run time
// (Debian builds FFmpeg with its GPL parts enabled, so the licence is not a constant of ours).
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::about {

// av_version_info(), invalid UTF-8 replaced; "–" when the libraries report none.
std::string ffmpeg_version();

// The licence of avutil_license() as an SPDX identifier ("GPL version 2 or later" gives
// "GPL-2.0-or-later", "LGPL version 2.1 or later" "LGPL-2.1-or-later"); a text of another form
// is returned unchanged, "–" when there is none.
std::string ffmpeg_licence();
// The same for a given licence text.
std::string spdx_of_ffmpeg_licence(std::string_view text);

}  // namespace korvel::about
