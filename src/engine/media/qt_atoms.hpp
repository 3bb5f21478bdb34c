// Readers of the QuickTime / ISO base media atom structure, independent of FFmpeg: the list of a
// file's top-level atoms, and the start timecode of a clip's timecode ("tmcd") track.
//
// Pure readers: each call opens its own descriptor, keeps no state and reports no error (a file
// that cannot be read, or malformed atoms, give what was read so far or nothing). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::media {

struct Atom {
  uint64_t offset = 0;         // from the start of the file
  std::array<char, 4> type{};  // the four type bytes as stored
  uint64_t size = 0;           // the atom's total size including its header

  std::string_view type_text() const { return {type.data(), type.size()}; }
  bool operator==(const Atom&) const = default;
};

// The file's top-level atoms, at most 64, from the start of the file. The walk stops at a type
// byte outside 0x20–0x7E, a size below 8, a 64-bit size header whose 16 bytes are not all there,
// or the end of the file; entries read before a failure are kept.
std::vector<Atom> top_atoms(const std::filesystem::path& path);

namespace tmcd {

// The payload of the first atom of `type` among the atoms that fill `payload`; nothing at the first
// malformed atom or at the end.
std::optional<std::string_view> child(std::string_view payload, std::string_view type);

// "hh:mm:ss:ff" of a frame count at `fps` frames per second (SMPTE drop-frame numbering and ";"
// before the frames when `drop`; numbering is only converted from 15 frames per second on). Hours
// wrap at 24.
std::string format_tc(uint32_t frame, uint32_t fps, bool drop);

// A timecode read back: the frame count `format_tc` numbers as it, and whether it was written in
// drop-frame notation.
struct Timecode {
  uint64_t frame = 0;
  bool drop = false;
};

// The frame count of "hh:mm:ss:ff" at `fps` frames per second, the inverse of `format_tc`: a ";"
// anywhere marks drop-frame numbering (converted, as there, only from 15 frames per second on).
// Exactly four parts separated by ':' or ';', each trimmed of white space and read as an unsigned
// decimal; nothing otherwise. Hours are not wrapped.
std::optional<Timecode> parse_tc(std::string_view text, uint32_t fps);

// The start timecode of a QuickTime or MP4 clip from the first sample of its first timecode track;
// nothing when the file cannot be read, holds no timecode track, its `moov` atom exceeds 64 MiB or
// the track's frame rate is 0.
std::optional<std::string> start_timecode(const std::filesystem::path& path);

}  // namespace tmcd

}  // namespace korvel::media
