// Histograms of a picture for the loupe's View tab: the counting of 256-bin red, green, blue and
// luminosity histograms over a packed 8-bit RGB picture (one function for every caller, so the
// loupe preview worker and the playback thread count alike), and the four closed plot paths in the
// path syntax of the UI's path element (SVG path letters) on a 256 × 150 plot, y down.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/media/image.hpp"

namespace korvel::media::histogram {

using Bins = std::array<uint32_t, 256>;

struct Counts {
  Bins red{};
  Bins green{};
  Bins blue{};
  Bins luma{};
};

struct Paths {
  std::string luma;
  std::string red;
  std::string green;
  std::string blue;
};

// The luminosity bin of a pixel: its Rec. 709 luma 0.2126 R + 0.7152 G + 0.0722 B in 32-bit float
// (three products added left to right, never fused), rounded half away from zero, at most 255.
uint8_t luma_bin(uint8_t r, uint8_t g, uint8_t b);

// The four histograms of every pixel of a packed 8-bit RGB picture (other layouts count nothing).
Counts count(const Image& image);

// Adds `pixels` packed 8-bit RGB pixels to `counts`: the histograms of a picture counted in parts
// and the parts' counts added up are the picture's.
void count_into(Counts& counts, const uint8_t* rgb, size_t pixels);
void add(Counts& to, const Counts& part);

// The red, green and blue paths share one scale, the largest count in bins 1 to 254 of the three
// (bins 0 and 255 left out so clipped shadows and highlights do not flatten the curves), else of
// all bins, at least 1; the luminosity path has its own scale by the same rule.
Paths paths(const Counts& counts);

// "M 0 150", then " L {i} {y:.1f}" for every bin with y = 150 − 150 × min(count ÷ scale, 1) in
// 32-bit float, then " L 255 150 Z".
std::string path_scaled(const Bins& bins, float scale);

}  // namespace korvel::media::histogram
