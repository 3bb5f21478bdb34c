/*
 * Turns, mirrors, converts and resamples packed pixel buffers held in memory. Orientation is built
 * from two mirrors that work in place and a quarter turn that writes a new buffer, so a combined
 * orientation is one followed by the other. Conversion and resampling read the layout for channel
 * count and sample width, then run one loop for all layouts of that width. Rows have no padding,
 * so each offset is computed from width, channels and sample size alone.
 */
#include "engine/media/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvel::media {

namespace {

// Bpp is a template argument so that each memcpy has a constant size. Any value other than 1 or 2
// takes the three-turn case, so 0 must be dealt with by the caller. In a 3 × 2 picture turned
// once, the pixel at (0, 0) gets at = 0 × 2 + (2 − 1 − 0) = 1, the right end of the first row of
// the 2-wide result.
template <size_t Bpp>
void turn_fixed(const uint8_t* src, uint32_t w, uint32_t h, uint32_t turns, uint8_t* dst) {
  const size_t W = w, H = h;
  for (size_t y = 0; y < H; ++y) {
    const uint8_t* row = src + y * W * Bpp;
    for (size_t x = 0; x < W; ++x) {
      size_t at = 0;
      switch (turns) {
        case 1:  // H wide: (H−1−y, x)
          at = x * H + (H - 1 - y);
          break;
        case 2:  // (W−1−x, H−1−y)
          at = (H - 1 - y) * W + (W - 1 - x);
          break;
        default:  // H wide: (y, W−1−x)
          at = (W - 1 - x) * H + y;
          break;
      }
      std::memcpy(dst + at * Bpp, row + x * Bpp, Bpp);
    }
  }
}

// Swaps pixels from both ends of a row towards the middle; with an odd width the middle pixel
// stays put. The zero-width check keeps b from wrapping round to a huge index.
void mirror_lr(Image& im) {
  const size_t bpp = bytes_per_pixel(im.layout);
  const size_t stride = size_t{im.width} * bpp;
  std::vector<uint8_t> tmp(bpp);
  for (size_t y = 0; y < im.height; ++y) {
    uint8_t* row = im.pixels.data() + y * stride;
    for (size_t a = 0, b = im.width ? im.width - 1 : 0; a < b; ++a, --b) {
      std::memcpy(tmp.data(), row + a * bpp, bpp);
      std::memcpy(row + a * bpp, row + b * bpp, bpp);
      std::memcpy(row + b * bpp, tmp.data(), bpp);
    }
  }
}

void mirror_tb(Image& im) {
  const size_t stride = size_t{im.width} * bytes_per_pixel(im.layout);
  for (size_t a = 0, b = im.height ? im.height - 1 : 0; a < b; ++a, --b) {
    std::swap_ranges(im.pixels.begin() + static_cast<ptrdiff_t>(a * stride),
                     im.pixels.begin() + static_cast<ptrdiff_t>((a + 1) * stride),
                     im.pixels.begin() + static_cast<ptrdiff_t>(b * stride));
  }
}

// The turn needs the source's sides, so width and height are exchanged only after the pixels are
// rebuilt.
void turn(Image& im, uint32_t turns) {
  im.pixels = turn_pixels(im.pixels.data(), im.width, im.height, bytes_per_pixel(im.layout), turns);
  if (turns % 2 == 1) std::swap(im.width, im.height);
}

// v × 255 / 65535 rounded down, which is what ImageMagick's depth reduction gives.
uint8_t to8(uint16_t v) {
  // 65535 is 255 × 257, so one division gives the same result: 256 becomes 0, 257 becomes 1 and
  // 65535 becomes 255.
  return static_cast<uint8_t>(v / 257);
}

// Sums the source box of each target pixel per channel, one target row at a time, then divides by
// the box's area. T must match the layout's sample width, and both pictures must have non-zero
// sides.
template <typename T>
void box_average(const Image& in, Image& out, size_t ch) {
  const uint32_t w = in.width, h = in.height, W = out.width, H = out.height;
  // The half-open source range for target index i. Shrinking 5 to 2 gives [0, 2) and [2, 5), with
  // no gap or overlap. Enlarging 2 to 5 would give empty ranges, so max(a + 1, b) widens them to
  // one pixel: 0, 0, 0, 1, 1.
  auto range = [](uint32_t i, uint32_t from, uint32_t to) {
    const auto a = static_cast<uint32_t>(uint64_t{i} * from / to);
    const auto b = static_cast<uint32_t>(uint64_t{i + 1} * from / to);
    return std::pair<uint32_t, uint32_t>{a, std::max(a + 1, b)};
  };
  std::vector<std::pair<uint32_t, uint32_t>> xs(W);
  for (uint32_t x = 0; x < W; ++x) xs[x] = range(x, w, W);
  const T* src = reinterpret_cast<const T*>(in.pixels.data());
  T* dst = reinterpret_cast<T*>(out.pixels.data());
  // 64-bit sums, because a large box of 16-bit samples exceeds 32 bits.
  std::vector<uint64_t> acc(size_t{W} * ch);
  for (uint32_t ty = 0; ty < H; ++ty) {
    const auto [y0, y1] = range(ty, h, H);
    std::fill(acc.begin(), acc.end(), 0);
    for (uint32_t sy = y0; sy < y1; ++sy) {
      const T* row = src + size_t{sy} * w * ch;
      for (uint32_t tx = 0; tx < W; ++tx) {
        uint64_t* a = acc.data() + size_t{tx} * ch;
        for (uint32_t sx = xs[tx].first; sx < xs[tx].second; ++sx) {
          const T* p = row + size_t{sx} * ch;
          for (size_t c = 0; c < ch; ++c) a[c] += p[c];
        }
      }
    }
    T* out_row = dst + size_t{ty} * W * ch;
    for (uint32_t tx = 0; tx < W; ++tx) {
      const uint64_t n = uint64_t{xs[tx].second - xs[tx].first} * (y1 - y0);
      // Adding n / 2 rounds to nearest: samples 1 and 2 give (3 + 1) / 2 = 2.
      for (size_t c = 0; c < ch; ++c)
        out_row[size_t{tx} * ch + c] = static_cast<T>((acc[size_t{tx} * ch + c] + n / 2) / n);
    }
  }
}

}  // namespace

size_t channels_of(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::Gray16:
      return 1;
    case PixelLayout::GrayA8:
    case PixelLayout::GrayA16:
      return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
      return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
      return 4;
  }
  return 3;
}

size_t bytes_per_pixel(PixelLayout layout) {
  // Relies on the enumeration listing the 8-bit layouts before Gray16 and the 16-bit ones from
  // there on.
  const bool wide = layout >= PixelLayout::Gray16;
  return channels_of(layout) * (wide ? 2 : 1);
}

std::vector<uint8_t> turn_pixels(const uint8_t* src, uint32_t width, uint32_t height, size_t bpp,
                                 uint32_t turns) {
  const size_t n = size_t{width} * height * bpp;
  turns %= 4;
  if (turns == 0) return std::vector<uint8_t>(src, src + n);
  std::vector<uint8_t> out(n);
  switch (bpp) {
    case 1:
      turn_fixed<1>(src, width, height, turns, out.data());
      break;
    case 2:
      turn_fixed<2>(src, width, height, turns, out.data());
      break;
    case 3:
      turn_fixed<3>(src, width, height, turns, out.data());
      break;
    case 4:
      turn_fixed<4>(src, width, height, turns, out.data());
      break;
    case 6:
      turn_fixed<6>(src, width, height, turns, out.data());
      break;
    default:
      turn_fixed<8>(src, width, height, turns, out.data());
      break;
  }
  return out;
}

// For 5 and 7 the turn comes first, and the mirror then works on the exchanged sides. With 5, (x,
// y) goes to (H−1−y, x) and then to (y, x), a transpose; mirroring first would give the result of
// 7.
Image oriented(Image image, uint8_t orientation) {
  switch (orientation) {
    case 2:
      mirror_lr(image);
      break;
    case 3:
      turn(image, 2);
      break;
    case 4:
      mirror_tb(image);
      break;
    case 5:
      turn(image, 1);
      mirror_lr(image);
      break;
    case 6:
      turn(image, 1);
      break;
    case 7:
      turn(image, 3);
      mirror_lr(image);
      break;
    case 8:
      turn(image, 3);
      break;
    default:
      break;
  }
  return image;
}

Image to_rgb8(Image image) {
  if (image.layout == PixelLayout::Rgb8) return image;
  const size_t n = size_t{image.width} * image.height;
  const size_t ch = channels_of(image.layout);
  const bool wide = image.layout >= PixelLayout::Gray16;
  std::vector<uint8_t> out(n * 3);
  const uint8_t* src8 = image.pixels.data();
  const auto* src16 = reinterpret_cast<const uint16_t*>(image.pixels.data());
  for (size_t i = 0; i < n; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      // Grey layouts read channel 0 three times; with three or more channels c picks the colour,
      // and stepping by ch passes over alpha.
      const size_t from = i * ch + (ch >= 3 ? c : 0);
      out[i * 3 + c] = wide ? to8(src16[from]) : src8[from];
    }
  }
  image.pixels = std::move(out);
  image.layout = PixelLayout::Rgb8;
  return image;
}

// 4000 × 3000 into 256 gives s = 0.064 and 256 × 192. The floor of 1 keeps thin pictures visible:
// 1000 × 1 into 100 would otherwise round to a height of 0.
std::pair<uint32_t, uint32_t> box_size(uint32_t width, uint32_t height, uint32_t box) {
  if (width == 0 || height == 0) return {std::max(width, 1u), std::max(height, 1u)};
  const double s = std::min(double(box) / width, double(box) / height);
  auto side = [&](uint32_t v) {
    return static_cast<uint32_t>(std::max<long long>(std::llround(s * v), 1));
  };
  return {side(width), side(height)};
}

Image resampled(const Image& image, uint32_t width, uint32_t height) {
  if (width == image.width && height == image.height) return image;
  Image out;
  out.width = width;
  out.height = height;
  out.layout = image.layout;
  out.pixels.resize(size_t{width} * height * bytes_per_pixel(image.layout));
  // With an empty side there is nothing to average, so the target stays zero-filled at the size
  // asked for.
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
  const size_t ch = channels_of(image.layout);
  if (image.layout >= PixelLayout::Gray16) {
    box_average<uint16_t>(image, out, ch);
  } else {
    box_average<uint8_t>(image, out, ch);
  }
  return out;
}

}  // namespace korvel::media
