/*
 * Runs thumbnail and waveform jobs on detached workers that pull from one channel. `process` drops
 * or marks outdated jobs, then chooses the waveform or the picture path by the kind of file. Both
 * paths stamp the file, try the cache entry named from that stamp, and on a miss do the costly
 * work and store it. The workers share the channel, the generation counter and the dependencies,
 * and closing the channel is what ends them.
 */
#include "engine/sheet/thumb_loader.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/camera/media.hpp"
#include "engine/media/audio_peaks.hpp"
#include "engine/media/preview.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"

namespace korvel::sheet {

namespace {

namespace thumbs = media::thumbs;

// The slices a waveform is scanned into, and the values a cell shows.
constexpr size_t kScanSlices = 512;
constexpr size_t kCellValues = 64;

std::string lossy(const fs::path& p) {
  return files::path_lossy(p);
}

std::optional<media::Image> thumbnail(const ThumbJob& job, const ThumbDeps& deps) {
  auto fail = [&](const std::string& why) {
    log::get("korvel::app")->warn("thumbnail failed for {}: {}", lossy(job.path), why);
    return std::optional<media::Image>();
  };
  // The stamp comes first because the entry name is derived from it: a file that has changed gets
  // another name, so its old entry is not picked up.
  auto stamp = thumbs::stamp_of(job.path);
  if (!stamp) return fail(stamp.error().text());
  const fs::path entry = deps.cache->entry_path(
      thumbs::thumb_name(thumbs::thumb_key(job.path, *stamp, job.orientation)));
  media::Image rgb;
  std::optional<std::string> icc;
  if (auto hit = thumbs::read_thumbnail(entry)) {
    rgb = media::to_rgb8(std::move(hit->image));
    icc = std::move(hit->icc);
  } else {
    // Kept in a local so that the raw pointer handed to the decoder stays valid for the whole
    // call.
    auto exiftool = deps.exiftool.get();
    auto decoded = thumbs::load_preview(job.path, job.preview_source, job.orientation,
                                        exiftool.get(), thumbs::thumb_size);
    if (!decoded) return fail(decoded.error().text());
    rgb = thumbs::fit_thumbnail(std::move(decoded->image));
    icc = std::move(decoded->icc);
    auto bytes = thumbs::encode_thumbnail(rgb, icc);
    // Failing to encode or store costs only the cache entry; the picture is still returned, and a
    // later request decodes again.
    if (!bytes) {
      log::get("korvel::thumbs")
          ->debug("thumbnail cache write failed ({}): {}", lossy(entry), bytes.error().text());
    } else if (auto w = deps.cache->write_entry(entry, std::move(*bytes)); !w) {
      log::get("korvel::thumbs")
          ->debug("thumbnail cache write failed ({}): {}", lossy(entry), w.error().text());
    }
  }
  // Runs on hits and misses alike, after the entry was encoded, so display colours never reach the
  // cache. Without a colour manager the picture keeps its source colours.
  if (deps.colours) {
    std::optional<std::string_view> profile;
    // `profile` only views the bytes in `icc`, which must outlive the conversion.
    if (icc) profile = *icc;
    deps.colours->to_display(rgb, profile, space_of(job.colour_space), false);
  }
  return rgb;
}

std::optional<std::vector<float>> waveform(const ThumbJob& job, const ThumbDeps& deps) {
  auto fail = [&](const std::string& why) {
    log::get("korvel::app")->warn("waveform failed for {}: {}", lossy(job.path), why);
    return std::optional<std::vector<float>>();
  };
  auto stamp = thumbs::stamp_of(job.path);
  if (!stamp) return fail(stamp.error().text());
  const fs::path entry =
      deps.cache->entry_path(thumbs::peaks_name(thumbs::peaks_key(job.path, *stamp)));
  if (auto hit = thumbs::read_peaks(entry)) return cell_peaks(*hit);
  auto rows = media::audio::scan(job.path, kScanSlices, uint64_t{268435456}, 4096, false);
  if (!rows) return fail(rows.error().text());
  // Must come before `back()`, which is undefined on an empty vector.
  if (rows->empty()) return fail("no audio levels");
  const std::vector<uint8_t> levels = rows->back();
  if (auto bytes = thumbs::peaks_entry(*rows)) {
    if (auto w = deps.cache->write_entry(entry, std::move(*bytes)); !w) {
      log::get("korvel::thumbs")
          ->debug("waveform cache write failed ({}): {}", lossy(entry), w.error().text());
    }
  }
  return cell_peaks(levels);
}

}  // namespace

std::optional<media::color::Space> space_of(uint8_t code) {
  // The range check must precede the cast, so that the default 255 becomes no hint. Codes 0 to 3
  // are cast directly, so the enum's numbering has to match them.
  if (code > 3) return std::nullopt;
  return static_cast<media::color::Space>(code);
}

std::vector<float> cell_peaks(const std::vector<uint8_t>& levels) {
  // At least 1, so empty input still yields 64 zeros; the bound in the inner loop prevents any
  // read.
  const size_t n = std::max<size_t>(levels.size(), 1);
  std::vector<float> out(kCellValues, 0.0f);
  for (size_t j = 0; j < kCellValues; ++j) {
    const size_t from = n * j / kCellValues;
    // With 512 levels each value covers 8 of them. With fewer than 64 the span would often be
    // empty, so it is widened to one level and neighbouring values repeat it.
    const size_t to = std::max(from + 1, n * (j + 1) / kCellValues);
    uint8_t top = 0;
    for (size_t i = from; i < to && i < levels.size(); ++i) top = std::max(top, levels[i]);
    out[j] = static_cast<float>(top) / 255.0f;
  }
  const float m = *std::max_element(out.begin(), out.end());
  // A loudest level of 51 is 0.2 and gets gain 5, reaching full height. A loudest level of 2 would
  // need 127.5, but the cap of 32 leaves it near 0.25, so near-silence still looks quiet. Complete
  // silence skips the division.
  const float gain = m > 0 ? std::min(1.0f / m, 32.0f) : 1.0f;
  for (float& v : out) v = std::min(v * gain, 1.0f);
  return out;
}

// The identifying fields are filled in before the staleness test, so a stale waveform answer still
// tells the receiver which item it belongs to.
std::optional<ThumbResult> process(const ThumbJob& job, uint64_t current, const ThumbDeps& deps) {
  const bool audio = kind_from_path(job.path) == MediaKind::Audio;
  ThumbResult r;
  r.path = job.path;
  r.bundle = job.bundle;
  r.tab = job.tab;
  r.preview_source = job.preview_source;
  r.colour_space = job.colour_space;
  r.orientation = job.orientation;
  r.audio = audio;
  // Staleness is decided before any file is touched.
  if (job.generation != current) {
    if (!audio) return std::nullopt;
    r.stale = true;
    return r;
  }
  if (audio) {
    r.peaks = waveform(job, deps);
  } else {
    r.image = thumbnail(job, deps);
  }
  return r;
}

struct ThumbLoader::Queue {
  std::shared_ptr<Channel<ThumbJob>> jobs = std::make_shared<Channel<ThumbJob>>();
  // Workers hold the channel but not this `Queue`; if they held it, the destructor would never run
  // while they wait, and the channel would stay open.
  ~Queue() { jobs->close(); }
};

Result<ThumbLoader> ThumbLoader::create(ThumbDeps deps, std::function<bool(ThumbResult)> deliver) {
  auto queue = std::make_shared<Queue>();
  auto generation = std::make_shared<std::atomic<uint64_t>>(0);
  // The channel is itself the one locked receiving end the four workers share: each `recv` takes
  // one job under its lock, in the order they were sent.
  for (int i = 0; i < 4; ++i) {
    try {
      // Detached: it owns what it uses and ends after its job in progress once the last handle
      // closes the queue, or once `deliver` says the receiver is gone.
      std::thread([i, jobs = queue->jobs, generation, deps, deliver] {
        thread::set_name(fmt::format("thumbs-{}", i));
        while (auto job = jobs->recv()) {
          // The counter is read after the wait, so a job sent at generation 4 is outdated if the
          // counter reached 5 while it was queued.
          auto result = process(*job, generation->load(), deps);
          if (result && !deliver(std::move(*result))) return;
        }
      }).detach();
    } catch (const std::system_error&) {
      // Returning destroys the local `queue`, which closes the channel and so ends the workers
      // already started.
      return fail("spawn thumbnail worker");
    }
  }
  return ThumbLoader(std::move(queue), std::move(generation));
}

// The caller must set `generation`; a job left at 0 counts as outdated once the counter has
// advanced.
void ThumbLoader::send(ThumbJob job) const {
  queue_->jobs->send(std::move(job));
}

}  // namespace korvel::sheet
