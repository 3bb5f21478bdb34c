// The loupe's preview loader: one thread "loupe-previews" that decodes the items the loupe shows
// and is about to show, at most 2560 pixels on the longer side (a JPEG decoded no larger than
// its smallest DCT scale that covers that), counts their histograms in the
// source's colours and converts them to display colours. A JPEG is streamed: each stretch of the
// fitted picture is fitted, counted and converted on the fit workers while the rest decodes (the
// same picture as the JPEG decoded first, then fitted). Work comes in batches; the newest batch
// replaces whatever was still queued (an empty batch cancels it), so fast browsing never builds a
// backlog; the job in progress always finishes.
//
// Threads: the UI thread sends batches; the loader answers every job it takes through `deliver`
// on its own thread. A decode failure is logged under korvel::app ("preview failed for {}: {}")
// and answered without a preview. Copies of a `PreviewLoader` share the thread; when the last one
// goes (the App at shut-down) the pending jobs are dropped and the thread joined, which waits
// for the decode in progress, whose result is not delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/color_manager.hpp"
#include "engine/media/histogram.hpp"
#include "engine/media/image.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/error.hpp"

namespace korvel {
class BandPool;
}

namespace korvel::sheet {

namespace fs = std::filesystem;

inline constexpr uint32_t preview_size = 2560;

struct PreviewJob {
  std::optional<std::pair<uint64_t, uint64_t>> preview_source;
  fs::path path;
  size_t bundle = 0;
  uint32_t tab = 0;
  uint8_t colour_space = 255;
  uint8_t orientation = 1;
};

struct PreviewResult {
  fs::path path;
  std::optional<std::pair<media::Image, media::histogram::Paths>> preview;
  std::string error;  // why there is no preview (empty with one)
  size_t bundle = 0;
  uint32_t tab = 0;
  uint8_t orientation = 1;
};

// A decoded picture made ready for the loupe: fitted into 2560 × 2560 (triangle filter) when it
// is larger, as 8-bit RGB. With `bands`, stretches of its rows are fitted on the pool's workers
// beside the calling thread; the result is the same.
media::Image fit_preview(media::Image picture, BandPool* bands = nullptr);

// The workers of the pool the loader fits its pictures on.
unsigned fit_workers();

// One job as the loader does it (`bands` as for `fit_preview`; a JPEG is decoded by one of the
// pool's threads while the others work on the rows that are done).
PreviewResult load(const PreviewJob& job, media::color::ColorManager* colours,
                   const metadata::ExifToolSlot& exiftool, BandPool* bands = nullptr);

class PreviewLoader {
 public:
  // Starts "loupe-previews"; fails with "spawn preview worker".
  static Result<PreviewLoader> create(std::shared_ptr<media::color::ColorManager> colours,
                                      metadata::ExifToolSlot exiftool,
                                      std::function<bool(PreviewResult)> deliver);
  void send(std::vector<PreviewJob> batch) const;

 private:
  struct Queue;
  explicit PreviewLoader(std::shared_ptr<Queue> q) : queue_(std::move(q)) {}
  std::shared_ptr<Queue> queue_;
};

}  // namespace korvel::sheet
