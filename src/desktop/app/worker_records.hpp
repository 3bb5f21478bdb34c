// The records that pass between the main-window controller and its worker threads, and the state
// of the loupe that the controller keeps.
//
// The thumbnail and preview workers, the inline clip player, the loupe playback engine and the
// loupe window arrive with the media engine and the contact-sheet and loupe controller; until
// then these records hold only what the shell itself reads (which tab a result or the loupe
// belongs to), and the channels that carry them stay quiet. Plain values; they cross threads by
// move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <QtGui/QImage>

namespace korvel::app {

// A thumbnail (or audio waveform) answer of a "thumbs-{}" worker.
struct ThumbResult {
  uint32_t tab = 0;
  size_t bundle = 0;
};

// A preview answer of the "loupe-previews" worker.
struct PreviewResult {
  uint32_t tab = 0;
  size_t bundle = 0;
};

// An event of the inline clip player ("video-player"): a decoded frame, the end of the clip or an
// error, each of one playback generation.
struct PlayerEvent {
  uint64_t generation = 0;
};

// An event of the loupe playback engine ("loupe-playback").
struct LoupeEvent {
  uint64_t generation = 0;
};

// A command to the inline clip player.
struct PlayerCmd {
  enum class Kind : uint8_t { Open, Pause, Resume, Seek, Stop };
  Kind kind = Kind::Pause;
  double seconds = 0;          // Open: the start time; Seek: the target time
  std::filesystem::path path;  // Open
  uint64_t generation = 0;     // Open

  static PlayerCmd of(Kind kind, double seconds = 0) {
    PlayerCmd c;
    c.kind = kind;
    c.seconds = seconds;
    return c;
  }
  bool operator==(const PlayerCmd&) const = default;
};

// The open loupe: the tab it shows (the rest of its state comes with the loupe).
struct Loupe {
  uint32_t tab = 0;
};

// The pending edit of the loupe's Metadata tab.
struct MetaEdit {};

// The clip open in the loupe playback engine, with its audio lanes.
struct LoupeClip {};

// A preview held in memory.
struct CachedPreview {
  QImage image;
};

}  // namespace korvel::app
