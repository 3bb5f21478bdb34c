// The entries of the thumbnail and waveform disk cache, for every writer and reader: the key
// texts and entry names, the three entry formats (a JPEG thumbnail in the source's colours with its
// ICC profile, 512 bytes of waveform, and the loupe's lanes as 1 + N × 4096 bytes), and `touch`,
// which marks a hit as recently used.
//
// Pure functions and single file operations; any thread. Readers return nothing for a missing,
// unreadable or malformed entry (a miss); nothing here logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/media/audio_peaks.hpp"
#include "engine/media/image.hpp"
#include "engine/media/thumb_error.hpp"
#include "engine/util/error.hpp"

namespace korvel::media::thumbs {

namespace fs = std::filesystem;

inline constexpr uint32_t thumb_size = 480;
inline constexpr size_t peaks_bytes = 512;
inline constexpr size_t lane_bytes = 4096;
inline constexpr int thumb_quality = 85;

// A media file's size and modification time (nanoseconds since 1970, 0 before it), as the keys
// use them.
struct Stamp {
  uint64_t size = 0;
  uint64_t mtime_ns = 0;
};
Result<Stamp> stamp_of(const fs::path& media);

// "v2|{path}|{size}|{mtime}|{orientation}|480" plus "|t1" for video files.
std::string thumb_key(const fs::path& media, const Stamp& stamp, uint8_t orientation);
// "peaks1|{path}|{size}|{mtime}".
std::string peaks_key(const fs::path& media, const Stamp& stamp);
// "tracks1|{path}|{size}|{mtime}".
std::string tracks_key(const fs::path& media, const Stamp& stamp);

// The FNV-1a hash of the key as 16 lower-case hexadecimal digits, then ".jpg" or ".peaks".
std::string thumb_name(std::string_view key);
std::string peaks_name(std::string_view key);

// The picture fitted into 480 × 480 (down or up) as 8-bit RGB.
Image fit_thumbnail(Image picture);
// The entry of a fitted thumbnail: JPEG at quality 85, 4:4:4, with the profile's APP2 segments
// after the leading APP0/APP1 run. A profile that does not fit into APP2 segments ("ICC profile
// too large") stores no entry, so a hit never shows other colours than a fresh load.
ThumbResult<std::string> encode_thumbnail(const Image& fitted,
                                          const std::optional<std::string>& icc);
// Inserts APP2 profile segments into a JPEG stream after its leading APP0/APP1 run; a stream that
// has a profile already is returned as it is. Errors: "not a JPEG" and malformed segments.
Result<std::string> embed_profile(std::string_view jpeg, std::string_view segments);

// The 512-byte entry of the scan's last row; nothing when that row is not 512 bytes.
std::optional<std::string> peaks_entry(const audio::Rows& rows);
// The lanes entry (channel count, then each channel's 4096 bytes); nothing for no rows, more
// than 255, or a row that is not 4096 bytes.
std::optional<std::string> tracks_entry(const audio::Rows& rows);

// Reads and checks an entry; a valid hit is touched.
//  - thumbnail: decodes as JPEG and ends with the end-of-image marker FF D9;
//  - waveform: exactly 512 bytes;
//  - lanes: exactly 1 + N × 4096 bytes with N ≥ 1.
std::optional<Decoded> read_thumbnail(const fs::path& entry);
std::optional<std::vector<uint8_t>> read_peaks(const fs::path& entry);
std::optional<audio::Rows> read_tracks(const fs::path& entry);

// Marks an entry as used: when its modification time is more than an hour old it is set to now
// (opened write-only, never created or truncated; the access time kept). Errors are ignored.
void touch(const fs::path& entry);

}  // namespace korvel::media::thumbs
