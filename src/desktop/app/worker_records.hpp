// The records that pass between the main-window controller and its worker threads, and the state
// of the loupe that the controller keeps.
//
// Thumbnails, waveforms and loupe previews are the contact sheet's workers' own records
// (engine/sheet); frames of the inline clip player are the player's events; the loupe playback
// engine's events reach the controller as `LoupeEvent`s made by its frame hook. Plain values;
// they cross threads by move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <QtCore/QString>
#include <QtGui/QImage>

#include "desktop/app/loupe_audio.hpp"
#include "desktop/app/project.hpp"
#include "engine/media/color.hpp"
#include "engine/media/histogram.hpp"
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

// An event of the loupe playback engine ("loupe-playback") as its frame hook hands it on, tagged
// with the generation of the clip that made it.
struct LoupeEvent {
  // A picture in display colours; `still` for the full-resolution answer to a redraw.
  struct Frame {
    QImage image;
    uint64_t generation = 0;
    double time = 0;      // seconds
    double duration = 0;  // seconds; 0 when unknown
    bool still = false;
  };
  struct Playing {
    uint64_t generation = 0;
    bool playing = false;
  };
  // The position of a clip without a picture to show for it.
  struct Position {
    uint64_t generation = 0;
    double time = 0;
    double duration = 0;
  };
  // The histogram outlines of a frame as decoded.
  struct Histogram {
    media::histogram::Paths paths;
    uint64_t generation = 0;
  };
  struct Error {
    std::string message;
    uint64_t generation = 0;
  };

  std::variant<Frame, Playing, Position, Histogram, Error> value;

  uint64_t generation() const {
    return std::visit([](const auto& e) { return e.generation; }, value);
  }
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
// loaded and as typed (a key absent from a map reads as empty), whether it may be written, and
// the primary file it was loaded for with its stamp then (none when that could not be read).
struct MetaEdit {
  std::filesystem::path path;
  std::filesystem::path photo;
  std::optional<FileStamp> stamp;
  std::vector<metadata::iptc::Section> sections;
  size_t bundle = 0;
  metadata::iptc::Values loaded;
  metadata::iptc::Values values;
  uint32_t tab = 0;
  bool read_only = false;
};

// The clip loaded into the loupe playback engine: its item, what its metadata says of its start
// timecode ("hh:mm:ss:ff", ";" before the frames for drop-frame), frame rate (0: unknown) and
// duration (0: unknown, later the engine's), the position the engine last reported, and for a
// recording its lane state.
struct LoupeClip {
  std::optional<std::string> start_timecode;
  std::optional<loupe_audio::AudioView> audio;  // recordings only
  size_t bundle = 0;
  double fps = 0;
  double duration = 0;  // seconds
  double position = 0;  // seconds
  uint32_t tab = 0;
  bool failed = false;  // the engine could not open or decode it: nothing plays
};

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
