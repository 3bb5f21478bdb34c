// The records that pass between the main-window controller and its worker threads, and the state
// of the loupe that the controller keeps.
//
// Thumbnails, waveforms and loupe previews are the contact sheet's workers' own records
// (engine/sheet); frames of the inline clip player are the player's events. The loupe playback
// engine and the loupe window's state arrive with the loupe controller; until then their records
// hold only what the shell itself reads. Plain values; they cross threads by move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <QtCore/QString>
#include <QtGui/QImage>

#include "engine/media/color.hpp"
#include "engine/media/player.hpp"
#include "engine/metadata/iptc.hpp"
#include "engine/sheet/preview_loader.hpp"
#include "engine/sheet/thumb_loader.hpp"

namespace korvel::app {

// A thumbnail (or audio waveform) answer of a "thumbs-{}" worker.
using ThumbResult = sheet::ThumbResult;

// A preview answer of the "loupe-previews" worker.
using PreviewResult = sheet::PreviewResult;

// An event of the inline clip player ("video-player"): a decoded frame, the end of the clip or an
// error, each of one playback generation.
using PlayerEvent = media::player::Event;

// An event of the loupe playback engine ("loupe-playback").
struct LoupeEvent {
  uint64_t generation = 0;
};

// A command to the inline clip player, as the controller decides it (sent as the player's own
// command).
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

// The open loupe: a snapshot of the tab's visible order taken when it opened (loupe positions
// index it), the shown position and the filmstrip positions the window last reported visible.
struct Loupe {
  std::vector<size_t> order;  // bundle indices
  size_t pos = 0;
  size_t strip_first = 0;
  size_t strip_last = 0;
  size_t strip_offset = 0;  // the loupe position of the strip's first row
  uint32_t tab = 0;
};

// The pending edit of the loupe's Metadata tab: the item's sidecar, its sections, the values as
// loaded and as typed (a key absent from a map reads as empty), and whether it may be written.
struct MetaEdit {
  std::filesystem::path path;
  std::vector<metadata::iptc::Section> sections;
  size_t bundle = 0;
  metadata::iptc::Values loaded;
  metadata::iptc::Values values;
  uint32_t tab = 0;
  bool read_only = false;
};

// The clip open in the loupe playback engine, with its audio lanes.
struct LoupeClip {};

// The four outlines of a histogram (luminance, red, green, blue).
struct HistogramPaths {
  QString luma;
  QString red;
  QString green;
  QString blue;
};

// The photo the zoom view magnifies, as its full-size decode needs it: the bundle's files (the
// first is the primary), its embedded preview, colour space and recorded "ImageSize", and its
// (tab, bundle, orientation) key.
struct ZoomTarget {
  std::vector<std::filesystem::path> files;
  std::optional<std::pair<uint64_t, uint64_t>> preview_source;
  std::optional<media::color::Space> colour_space;
  std::optional<std::pair<uint32_t, uint32_t>> image_size;
  std::tuple<uint32_t, size_t, uint8_t> key;
};

// A loupe preview held in memory; eviction counts width × height × 4 bytes.
struct CachedPreview {
  QImage image;
  HistogramPaths histogram;
  uint64_t stamp = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace korvel::app
