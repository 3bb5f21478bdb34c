#include "engine/sheet/preview_loader.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "engine/media/preview.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"

namespace korvel::sheet {

namespace {

// The triangle (linear) filter's taps for one axis: each target sample is the weighted mean of
// the source samples within the filter's reach, which widens with the reduction so every source
// pixel contributes. The weights are fixed point, scaled to sum to exactly 2^14 for every target
// sample, so a mean never overflows and a flat picture stays flat.
constexpr int weight_bits = 14;

struct Taps {
  std::vector<uint32_t> first;   // per target sample, the first source sample it reads
  std::vector<uint32_t> count;   // per target sample, how many it reads
  std::vector<uint32_t> weight;  // per target sample, `reach` weights (zero past `count`)
  uint32_t reach = 0;
};

Taps triangle_taps(uint32_t in_len, uint32_t out_len) {
  const double scale = static_cast<double>(in_len) / out_len;
  const double support = std::max(1.0, scale);
  Taps t;
  t.reach = static_cast<uint32_t>(std::ceil(support * 2)) + 3;
  t.first.resize(out_len);
  t.count.resize(out_len);
  t.weight.assign(static_cast<size_t>(out_len) * t.reach, 0);
  std::vector<double> exact(t.reach);
  for (uint32_t o = 0; o < out_len; ++o) {
    const double centre = (o + 0.5) * scale;
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    const int64_t last = std::min<int64_t>(
        {in_len - 1, static_cast<int64_t>(std::ceil(centre + support)), first + t.reach - 1});
    double sum = 0;
    for (int64_t i = first; i <= last; ++i) {
      const double wgt = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / support));
      exact[static_cast<size_t>(i - first)] = wgt;
      sum += wgt;
    }
    const auto n = static_cast<uint32_t>(last - first + 1);
    uint32_t* w = &t.weight[static_cast<size_t>(o) * t.reach];
    if (sum <= 0) {
      w[0] = 1u << weight_bits;  // cannot happen for a reduction; keeps the mean defined
    } else {
      // Rounded weights, with what rounding left over given to the largest so they sum exactly.
      uint32_t total = 0, largest = 0;
      for (uint32_t k = 0; k < n; ++k) {
        w[k] = static_cast<uint32_t>(exact[k] / sum * (1u << weight_bits) + 0.5);
        total += w[k];
        if (w[k] > w[largest]) largest = k;
      }
      w[largest] = w[largest] + (1u << weight_bits) - total;
    }
    t.first[o] = static_cast<uint32_t>(first);
    t.count[o] = n;
  }
  return t;
}

// Along rows: 8-bit RGB in, means kept with 8 fractional bits (16-bit samples) for the second
// pass, so the picture is rounded once, at the end.
std::vector<uint16_t> fit_across(const std::vector<uint8_t>& src, uint32_t w, uint32_t h,
                                 uint32_t out_w) {
  const Taps t = triangle_taps(w, out_w);
  std::vector<uint16_t> out(static_cast<size_t>(out_w) * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = &src[static_cast<size_t>(y) * w * 3];
    uint16_t* to = &out[static_cast<size_t>(y) * out_w * 3];
    for (uint32_t o = 0; o < out_w; ++o) {
      const uint8_t* s = row + static_cast<size_t>(t.first[o]) * 3;
      const uint32_t* wt = &t.weight[static_cast<size_t>(o) * t.reach];
      uint32_t r = 0, g = 0, b = 0;
      for (uint32_t k = 0, n = t.count[o]; k < n; ++k, s += 3) {
        r += wt[k] * s[0];
        g += wt[k] * s[1];
        b += wt[k] * s[2];
      }
      constexpr int shift = weight_bits - 8;
      constexpr uint32_t half = 1u << (shift - 1);
      to[o * 3 + 0] = static_cast<uint16_t>((r + half) >> shift);
      to[o * 3 + 1] = static_cast<uint16_t>((g + half) >> shift);
      to[o * 3 + 2] = static_cast<uint16_t>((b + half) >> shift);
    }
  }
  return out;
}

// Down columns, a whole row at a time so the inner loop runs over contiguous samples.
std::vector<uint8_t> fit_down(const std::vector<uint16_t>& src, uint32_t w, uint32_t h,
                              uint32_t out_h) {
  const Taps t = triangle_taps(h, out_h);
  const size_t line = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> out(line * out_h);
  std::vector<uint32_t> acc(line);
  for (uint32_t o = 0; o < out_h; ++o) {
    std::fill(acc.begin(), acc.end(), 0u);
    const uint32_t* wt = &t.weight[static_cast<size_t>(o) * t.reach];
    for (uint32_t k = 0, n = t.count[o]; k < n; ++k) {
      const uint16_t* s = &src[(static_cast<size_t>(t.first[o]) + k) * line];
      const uint32_t wgt = wt[k];
      for (size_t i = 0; i < line; ++i) acc[i] += wgt * s[i];
    }
    // At most 255 · 2^8 · 2^14 before the shift: within 32 bits, and at most 255 after it.
    constexpr int shift = weight_bits + 8;
    constexpr uint32_t half = 1u << (shift - 1);
    uint8_t* to = &out[static_cast<size_t>(o) * line];
    for (size_t i = 0; i < line; ++i) to[i] = static_cast<uint8_t>((acc[i] + half) >> shift);
  }
  return out;
}

}  // namespace

media::Image fit_preview(media::Image picture) {
  media::Image rgb = media::to_rgb8(std::move(picture));
  if (std::max(rgb.width, rgb.height) <= preview_size) return rgb;
  const auto [w, h] = media::box_size(rgb.width, rgb.height, preview_size);
  auto across = fit_across(rgb.pixels, rgb.width, rgb.height, w);
  rgb.pixels = {};
  auto down = fit_down(across, w, rgb.height, h);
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

struct PreviewLoader::Queue {
  std::shared_ptr<Channel<std::vector<PreviewJob>>> batches =
      std::make_shared<Channel<std::vector<PreviewJob>>>();
  ~Queue() { batches->close(); }
};

Result<PreviewLoader> PreviewLoader::create(std::shared_ptr<media::color::ColorManager> colours,
                                            metadata::ExifToolSlot exiftool,
                                            std::function<bool(PreviewResult)> deliver) {
  auto queue = std::make_shared<Queue>();
  try {
    std::thread([batches = queue->batches, colours, exiftool, deliver] {
      thread::set_name("loupe-previews");
      std::vector<PreviewJob> pending;
      size_t next = 0;
      for (;;) {
        if (next >= pending.size()) {
          auto batch = batches->recv();
          if (!batch) return;
          pending = std::move(*batch);
          next = 0;
          continue;
        }
        // Only the newest batch survives; an empty one cancels what was pending.
        while (auto newer = batches->try_recv()) {
          pending = std::move(*newer);
          next = 0;
        }
        if (next >= pending.size()) continue;
        const PreviewJob job = pending[next++];
        if (!deliver(load(job, colours.get(), exiftool))) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    return fail("spawn preview worker");
  }
  return PreviewLoader(std::move(queue));
}

void PreviewLoader::send(std::vector<PreviewJob> batch) const {
  queue_->batches->send(std::move(batch));
}

}  // namespace korvel::sheet
