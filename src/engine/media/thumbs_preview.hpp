// The choice of the embedded JPEG preview inside a RAW file from its ExifTool tags. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace korvel::media::thumbs {

// The longest embedded JPEG preview (start, length) among the PreviewImage, JpgFromRaw,
// OtherImage and Thumbnail start/length tags. A pair counts when both values are unsigned integers
// (a non-negative JSON integer, or a text of decimal digits with an optional "+") and the length
// is 1 to 64 MiB. Of two equally long pairs the later in that order wins. `tags` may be null.
std::optional<std::pair<uint64_t, uint64_t>> largest_preview(const nlohmann::json* tags);

}  // namespace korvel::media::thumbs
