// A colour chart and the yardstick of colour conversions, for the tests of the 3D colour table on
// the processor and on the GPU: a picture of saturated and near-neutral patches, LittleCMS's own
// transform of a picture at full precision, and the per-pixel ΔE2000 (largest and mean) of
// converted pixels against it. Header only: the tests that include it link LittleCMS.
#pragma once

#include <lcms2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/media/image.hpp"

namespace korvel::test {

inline media::Image picture(uint32_t width, std::vector<uint8_t> pixels) {
  const auto height = static_cast<uint32_t>(pixels.size() / 3 / width);
  pixels.resize(size_t{width} * height * 3);
  return media::Image{width, height, media::PixelLayout::Rgb8, std::move(pixels)};
}

// Saturated patches (every hue in steps of 1/96 at six levels, full and three-quarter
// saturation), near-neutral ones (every grey, and every tenth grey with each channel off by
// −6…+6), the corners of the cube and every value of each channel alone.
inline media::Image chart() {
  std::vector<uint8_t> px;
  auto add = [&](double r, double g, double b) {
    for (double v : {r, g, b})
      px.push_back(static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)));
  };
  for (double value : {1.0, 0.85, 0.6, 0.4, 0.2, 0.08}) {
    for (double saturation : {1.0, 0.75}) {
      for (int h = 0; h < 96; ++h) {
        const double hue = h / 16.0;  // six sectors
        const double x = 1.0 - std::abs(std::fmod(hue, 2.0) - 1.0);
        double rgb[3] = {};
        const int sector = static_cast<int>(hue);
        const int order[6][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2}};
        rgb[order[sector][0]] = 1.0;
        rgb[order[sector][1]] = x;
        for (double& c : rgb) c = value * (1.0 - saturation * (1.0 - c));
        add(rgb[0], rgb[1], rgb[2]);
      }
    }
  }
  for (int v = 0; v < 256; ++v) px.insert(px.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  for (int v = 10; v < 250; v += 10) {
    for (int c = 0; c < 3; ++c) {
      for (int d = -6; d <= 6; ++d) {
        uint8_t p[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
        p[c] = static_cast<uint8_t>(v + d);
        px.insert(px.end(), p, p + 3);
      }
    }
  }
  for (int c = 0; c < 8; ++c)
    px.insert(px.end(),
              {uint8_t(c & 1 ? 255 : 0), uint8_t(c & 2 ? 255 : 0), uint8_t(c & 4 ? 255 : 0)});
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      uint8_t p[3] = {0, 0, 0};
      p[c] = static_cast<uint8_t>(v);
      px.insert(px.end(), p, p + 3);
    }
  }
  const auto width = static_cast<uint32_t>(px.size() / 3);
  return picture(width, std::move(px));
}

// The chart's patches in rows of `width` pixels, the last row filled up with black.
inline media::Image chart_in_rows(uint32_t width) {
  std::vector<uint8_t> px = chart().pixels;
  const size_t row = size_t{width} * 3;
  px.resize((px.size() + row - 1) / row * row, 0);
  return picture(width, std::move(px));
}

struct DeltaE {
  double max = 0, mean = 0;
};

// LittleCMS's own transform at full precision: the picture's pixels converted as doubles (0–1),
// clipped as an 8-bit transform clips them.
inline std::vector<double> reference(cmsHPROFILE source, cmsHPROFILE display,
                                     const media::Image& image) {
  cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_DBL, display, TYPE_RGB_DBL,
                                       INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  EXPECT_NE(t, nullptr);
  std::vector<double> rgb(image.pixels.size());
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = image.pixels[i] / 255.0;
  cmsDoTransform(t, rgb.data(), rgb.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
  cmsDeleteTransform(t);
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
  return rgb;
}

// ΔE2000 of each pixel of `ours` and the reference `exact`, both in the display's colours.
inline DeltaE delta_e(cmsHPROFILE display, const media::Image& ours,
                      const std::vector<double>& exact) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM bytes = cmsCreateTransform(display, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsHTRANSFORM doubles =
      cmsCreateTransform(display, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  EXPECT_NE(bytes, nullptr);
  EXPECT_NE(doubles, nullptr);
  const size_t n = ours.pixels.size() / 3;
  std::vector<cmsCIELab> a(n), b(n);
  cmsDoTransform(bytes, ours.pixels.data(), a.data(), static_cast<cmsUInt32Number>(n));
  cmsDoTransform(doubles, exact.data(), b.data(), static_cast<cmsUInt32Number>(n));
  cmsDeleteTransform(bytes);
  cmsDeleteTransform(doubles);
  cmsCloseProfile(lab);
  DeltaE d;
  for (size_t i = 0; i < n; ++i) {
    const double e = cmsCIE2000DeltaE(&a[i], &b[i], 1, 1, 1);
    d.max = std::max(d.max, e);
    d.mean += e / double(n);
  }
  return d;
}

}  // namespace korvel::test
