// Built with -ffp-contract=off (see the engine's CMakeLists.txt): the luma and the plot heights
// must be plain products and sums, never fused multiply-adds, so every build counts alike.
#include "engine/media/histogram.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace korvel::media::histogram {

namespace {

constexpr float height = 150.0f;

uint32_t largest(const Bins& bins, size_t from, size_t to) {
  return *std::max_element(bins.begin() + static_cast<ptrdiff_t>(from),
                           bins.begin() + static_cast<ptrdiff_t>(to));
}

// The largest count in bins 1 to 254 of the arrays, else in all of their bins, at least 1.
template <typename... B>
float scale_of(const B&... bins) {
  uint32_t inner = std::max({largest(bins, 1, 255)...});
  if (inner == 0) inner = std::max({largest(bins, 0, 256)...});
  return static_cast<float>(std::max(inner, 1u));
}

}  // namespace

uint8_t luma_bin(uint8_t r, uint8_t g, uint8_t b) {
  const float y = 0.2126f * float(r) + 0.7152f * float(g) + 0.0722f * float(b);
  return static_cast<uint8_t>(std::min(std::round(y), 255.0f));
}

Counts count(const Image& image) {
  Counts c;
  if (image.layout != PixelLayout::Rgb8) return c;
  count_into(c, image.pixels.data(),
             std::min<size_t>(size_t(image.width) * image.height, image.pixels.size() / 3));
  return c;
}

void count_into(Counts& c, const uint8_t* p, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, p += 3) {
    ++c.red[p[0]];
    ++c.green[p[1]];
    ++c.blue[p[2]];
    ++c.luma[luma_bin(p[0], p[1], p[2])];
  }
}

void add(Counts& to, const Counts& part) {
  for (size_t i = 0; i < 256; ++i) {
    to.red[i] += part.red[i];
    to.green[i] += part.green[i];
    to.blue[i] += part.blue[i];
    to.luma[i] += part.luma[i];
  }
}

std::string path_scaled(const Bins& bins, float scale) {
  std::string out = fmt::format("M 0 {}", 150);
  out.reserve(3200);
  for (size_t i = 0; i < bins.size(); ++i) {
    const float y = height - height * std::min(static_cast<float>(bins[i]) / scale, 1.0f);
    fmt::format_to(std::back_inserter(out), " L {} {:.1f}", i, y);
  }
  fmt::format_to(std::back_inserter(out), " L 255 {} Z", 150);
  return out;
}

Paths paths(const Counts& counts) {
  const float colour = scale_of(counts.red, counts.green, counts.blue);
  const float luma = scale_of(counts.luma);
  return Paths{path_scaled(counts.luma, luma), path_scaled(counts.red, colour),
               path_scaled(counts.green, colour), path_scaled(counts.blue, colour)};
}

}  // namespace korvel::media::histogram
