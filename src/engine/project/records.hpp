// The photo and clip metadata records that every bundle carries: `ExifSummary` (camera, lens and
// exposure of the primary file) and `MediaInfo` (clip or recording metadata). Plain values, owned
// and copied deeply with their bundle; any thread that owns the bundle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/color.hpp"

namespace korvel::project {

struct ExifSummary {
  std::optional<double> exposure_time;           // seconds
  std::optional<std::pair<double, double>> gps;  // latitude, longitude (signed degrees)
  std::optional<std::string> make;               // as written by the camera
  std::optional<std::string> model;
  std::optional<std::string> serial;  // body serial number
  std::optional<std::string> software;
  std::optional<std::string> lens_make;
  std::optional<std::string> lens;
  std::optional<float> focal_length;  // millimetres
  std::optional<float> aperture;      // f-number
  std::optional<uint32_t> iso;
  std::optional<uint32_t> frame_number;                       // from the file name (grouping)
  std::optional<std::pair<uint32_t, uint32_t>> preview_size;  // the picture that is shown
  std::optional<std::pair<uint32_t, uint32_t>> image_size;    // the full image (ImageSize)
  // ImageWidth × ImageHeight as tagged: the full image's size when ImageSize is missing, and
  // the shown picture's when the file states no preview size. Never the preview's own size.
  std::optional<std::pair<uint32_t, uint32_t>> image_width_height;
  std::optional<media::color::Space> color_space;

  bool operator==(const ExifSummary&) const = default;
};

struct MediaInfo {
  std::optional<double> fps;             // always above 0
  std::vector<std::string> track_names;  // a multitrack recorder's tracks, in track order
  std::optional<std::string> scene;      // slate scene written by the camera or recorder
  std::optional<std::string> take;
  std::optional<std::string> start_timecode;  // "hh:mm:ss:ff" (";" before ff for drop frame)
  std::optional<std::string> shutter_angle;   // "180°" or a speed such as "1/50"
  std::optional<std::string> camera_label;
  std::optional<std::string> originator_reference;
  std::optional<std::string> reel;
  std::optional<std::string> production;
  std::optional<std::string> note;
  std::optional<uint32_t> sample_rate;  // Hz, always above 0
  std::optional<uint32_t> channels;
  std::optional<std::pair<uint32_t, bool>> bit_depth;       // bits, floating point
  std::optional<std::pair<uint32_t, uint32_t>> resolution;  // width, height as coded
  uint32_t rotation = 0;  // the track's display rotation: 0, 90, 180 or 270 degrees
  std::optional<std::pair<uint32_t, int32_t>> white_balance;  // kelvin, tint (raw decoder)
  bool exposure_loaded = false;  // the loupe has read the exposure from the raw decoder

  bool operator==(const MediaInfo&) const = default;
};

}  // namespace korvel::project
