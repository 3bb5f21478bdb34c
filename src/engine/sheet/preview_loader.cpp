#include "engine/sheet/preview_loader.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "engine/media/preview.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"

namespace korvel::sheet {

namespace {

// std::lround clamped to 0–255 for the filter's means, which are never negative, without the
// library call (a third of the filter's time): the whole part and one more from a half up, exact
// because a double's fraction is exact below 2^52.
inline uint8_t round_sample(double v) {
  if (v >= 255.0) return 255;
  if (!(v > 0.0)) return 0;
  const auto whole = static_cast<uint32_t>(v);
  return static_cast<uint8_t>(whole + (v - whole >= 0.5 ? 1 : 0));
}

// One pass of the triangle (linear) filter along rows (`horizontal`) or columns of packed 8-bit
// RGB: each target sample is the weighted mean of the source samples within the filter's reach,
// which widens with the reduction so every source pixel contributes.
std::vector<uint8_t> triangle_pass(const std::vector<uint8_t>& src, uint32_t w, uint32_t h,
                                   uint32_t out_len, bool horizontal) {
  const uint32_t in_len = horizontal ? w : h;
  const uint32_t other = horizontal ? h : w;
  const double scale = static_cast<double>(in_len) / out_len;
  const double support = std::max(1.0, scale);
  std::vector<uint8_t> out(static_cast<size_t>(out_len) * other * 3);
  std::vector<double> weights;
  for (uint32_t o = 0; o < out_len; ++o) {
    const double centre = (o + 0.5) * scale;
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    const int64_t last =
        std::min<int64_t>(in_len - 1, static_cast<int64_t>(std::ceil(centre + support)));
    weights.clear();
    double sum = 0;
    for (int64_t i = first; i <= last; ++i) {
      const double wgt = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / support));
      weights.push_back(wgt);
      sum += wgt;
    }
    if (sum <= 0) sum = 1;
    for (uint32_t k = 0; k < other; ++k) {
      double acc[3] = {0, 0, 0};
      for (int64_t i = first; i <= last; ++i) {
        const size_t at = horizontal ? (static_cast<size_t>(k) * w + static_cast<size_t>(i)) * 3
                                     : (static_cast<size_t>(i) * w + k) * 3;
        const double wgt = weights[static_cast<size_t>(i - first)];
        for (int c = 0; c < 3; ++c) acc[c] += wgt * src[at + static_cast<size_t>(c)];
      }
      const size_t to = horizontal ? (static_cast<size_t>(k) * out_len + o) * 3
                                   : (static_cast<size_t>(o) * w + k) * 3;
      for (int c = 0; c < 3; ++c) out[to + static_cast<size_t>(c)] = round_sample(acc[c] / sum);
    }
  }
  return out;
}

}  // namespace

media::Image fit_preview(media::Image picture) {
  media::Image rgb = media::to_rgb8(std::move(picture));
  if (std::max(rgb.width, rgb.height) <= preview_size) return rgb;
  const auto [w, h] = media::box_size(rgb.width, rgb.height, preview_size);
  auto across = triangle_pass(rgb.pixels, rgb.width, rgb.height, w, true);
  auto down = triangle_pass(across, w, rgb.height, h, false);
  return media::Image{w, h, media::PixelLayout::Rgb8, std::move(down)};
}

PreviewResult load(const PreviewJob& job, media::color::ColorManager* colours,
                   const metadata::ExifToolSlot& exiftool) {
  PreviewResult r;
  r.path = job.path;
  r.bundle = job.bundle;
  r.tab = job.tab;
  r.orientation = job.orientation;
  auto pool = exiftool.get();
  // A JPEG decodes at the smallest DCT scale that still covers the fitted size.
  auto decoded = media::thumbs::load_preview(job.path, job.preview_source, job.orientation,
                                             pool.get(), preview_size);
  if (!decoded) {
    log::get("korvel::app")
        ->warn("preview failed for {}: {}", files::path_lossy(job.path), decoded.error().text());
    return r;
  }
  media::Image rgb = fit_preview(std::move(decoded->image));
  // The histograms describe the source's colours, counted before the display conversion.
  auto paths = media::histogram::paths(media::histogram::count(rgb));
  if (colours) {
    std::optional<std::string_view> icc;
    if (decoded->icc) icc = *decoded->icc;
    std::optional<media::color::Space> space;
    if (job.colour_space <= 3) space = static_cast<media::color::Space>(job.colour_space);
    colours->to_display(rgb, icc, space, true);
  }
  r.preview.emplace(std::move(rgb), std::move(paths));
  return r;
}

// The channel and the stop flag are shared with the thread; the thread itself belongs to the
// last handle, which cancels and joins it.
struct PreviewLoader::Queue {
  struct Shared {
    Channel<std::vector<PreviewJob>> batches;
    std::atomic<bool> stop{false};
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::thread thread;

  ~Queue() {
    // Cancel: what is pending is dropped, the decode in progress ends and is not delivered.
    shared->stop = true;
    shared->batches.close();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the last handle went with a delivery: the thread ends by itself
    } else {
      thread.join();
    }
  }
};

Result<PreviewLoader> PreviewLoader::create(std::shared_ptr<media::color::ColorManager> colours,
                                            metadata::ExifToolSlot exiftool,
                                            std::function<bool(PreviewResult)> deliver) {
  auto queue = std::make_shared<Queue>();
  try {
    queue->thread = std::thread([shared = queue->shared, colours, exiftool, deliver] {
      thread::set_name("loupe-previews");
      auto& batches = shared->batches;
      std::vector<PreviewJob> pending;
      size_t next = 0;
      while (!shared->stop) {
        if (next >= pending.size()) {
          auto batch = batches.recv();
          if (!batch) return;
          pending = std::move(*batch);
          next = 0;
          continue;
        }
        // Only the newest batch survives; an empty one cancels what was pending.
        while (auto newer = batches.try_recv()) {
          pending = std::move(*newer);
          next = 0;
        }
        if (next >= pending.size()) continue;
        const PreviewJob job = pending[next++];
        PreviewResult result = load(job, colours.get(), exiftool);
        if (shared->stop || !deliver(std::move(result))) return;
      }
    });
  } catch (const std::system_error&) {
    return fail("spawn preview worker");
  }
  return PreviewLoader(std::move(queue));
}

void PreviewLoader::send(std::vector<PreviewJob> batch) const {
  queue_->shared->batches.send(std::move(batch));
}

}  // namespace korvel::sheet
