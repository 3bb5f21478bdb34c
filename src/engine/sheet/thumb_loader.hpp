// The contact sheet's thumbnail and waveform workers: four threads "thumbs-0" to "thumbs-3" take
// `ThumbJob`s from one queue (its receiving end behind one lock) and answer each with a
// `ThumbResult`: a 480-pixel thumbnail in display colours for photos and clips, a 64-value
// waveform for audio recordings. Both go through the disk cache (a JPEG entry in the source's
// colours with its ICC profile; a 512-byte peaks entry), keyed by path, size, modification time
// and, for thumbnails, orientation.
//
// Threads: the UI thread sends jobs and advances the generation counter; the workers read the
// counter before they touch a file, so a job of an older request costs nothing (a waveform job is
// answered `stale`, so that the controller can free its pending mark or send it again; a
// thumbnail job is dropped). The cache, the
// colour manager and the ExifTool pool are shared and guard themselves. Failures are answered
// with an empty result and logged under korvel::app; cache-write failures at debug level under
// korvel::thumbs. Nothing here ends the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/media/color_manager.hpp"
#include "engine/media/image.hpp"
#include "engine/media/thumb_cache.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/error.hpp"

namespace korvel::sheet {

namespace fs = std::filesystem;

struct ThumbJob {
  std::optional<std::pair<uint64_t, uint64_t>> preview_source;  // embedded JPEG (offset, length)
  fs::path path;                                                // the bundle's primary file
  uint64_t generation = 0;
  size_t bundle = 0;
  uint32_t tab = 0;
  uint8_t colour_space = 255;  // 0 ProPhoto, 1 Adobe RGB, 2 sRGB, 3 Display P3; else none
  uint8_t orientation = 1;
};

// `path`, `preview_source`, `colour_space` and `orientation` are the job's, so that the receiver
// can tell a picture made from what its item no longer says.
struct ThumbResult {
  fs::path path;
  std::optional<std::vector<float>> peaks;  // 64 values in 0..1: a waveform job that succeeded
  size_t bundle = 0;
  std::optional<media::Image> image;  // 8-bit RGB: a thumbnail job that succeeded
  std::optional<std::pair<uint64_t, uint64_t>> preview_source;
  uint32_t tab = 0;
  bool audio = false;  // a waveform job
  bool stale = false;  // skipped for a newer request (waveform jobs only)
  uint8_t colour_space = 255;
  uint8_t orientation = 1;
};

// What a worker uses: the disk cache, the colour manager and the ExifTool slot.
struct ThumbDeps {
  std::shared_ptr<media::ThumbCache> cache;
  std::shared_ptr<media::color::ColorManager> colours;
  metadata::ExifToolSlot exiftool;
};

// The colour space of a job's hint; none for codes outside 0–3.
std::optional<media::color::Space> space_of(uint8_t code);

// The 512 cached levels reduced to 64 values in 0..1 (the loudest level of each span) and
// normalised by min(1 / loudest, 32).
std::vector<float> cell_peaks(const std::vector<uint8_t>& levels);

// One job as a worker does it; nothing when the job is stale and not a waveform job. `current` is
// the generation counter's value when the job is taken.
std::optional<ThumbResult> process(const ThumbJob& job, uint64_t current, const ThumbDeps& deps);

class ThumbLoader {
 public:
  // Starts the four workers; `deliver` runs on a worker thread for every result and returns false
  // once nobody will read results any more (the worker then ends). Fails with "spawn thumbnail
  // worker" when a thread cannot be started.
  static Result<ThumbLoader> create(ThumbDeps deps, std::function<bool(ThumbResult)> deliver);

  // Advances the generation and returns the new value (UI thread).
  uint64_t next_generation() const { return generation_->fetch_add(1) + 1; }
  uint64_t generation() const { return generation_->load(); }
  // Queues one job; never waits.
  void send(ThumbJob job) const;

 private:
  struct Queue;
  ThumbLoader(std::shared_ptr<Queue> q, std::shared_ptr<std::atomic<uint64_t>> g)
      : queue_(std::move(q)), generation_(std::move(g)) {}
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<std::atomic<uint64_t>> generation_;
};

}  // namespace korvel::sheet
