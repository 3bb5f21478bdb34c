// Histogram paths of small known pictures as golden strings, and the luminosity bin's rounding.
#include "engine/media/histogram.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace korvel::media::histogram {
namespace {

// A path whose bins lie at 150.0 except those listed ("M 0 150 L 0 … L 255 150 Z").
std::string path_with(const std::map<int, std::string>& heights) {
  std::string s = "M 0 150";
  for (int i = 0; i < 256; ++i) {
    auto it = heights.find(i);
    s += fmt::format(" L {} {}", i, it == heights.end() ? "150.0" : it->second);
  }
  return s + " L 255 150 Z";
}

Image picture(std::vector<std::array<uint8_t, 3>> pixels) {
  Image img;
  img.width = static_cast<uint32_t>(pixels.size());
  img.height = 1;
  for (const auto& p : pixels) img.pixels.insert(img.pixels.end(), p.begin(), p.end());
  return img;
}

TEST(Histogram, AllBlack) {
  const Paths p = paths(count(picture({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}})));
  EXPECT_EQ(p.red, path_with({{0, "0.0"}}));
  EXPECT_EQ(p.green, p.red);
  EXPECT_EQ(p.blue, p.red);
  EXPECT_EQ(p.luma, p.red);
  EXPECT_TRUE(p.red.starts_with("M 0 150 L 0 0.0 L 1 150.0 L 2 150.0"));
  EXPECT_TRUE(p.red.ends_with(" L 254 150.0 L 255 150.0 L 255 150 Z"));
}

TEST(Histogram, OneScaleForTheColours) {
  // Green peaks in bin 128 (four pixels); red has two in bin 64, blue one in bin 32 and five
  // clipped in bin 255, which stay out of the scale and are drawn at full height.
  Counts c;
  c.green[128] = 4;
  c.red[64] = 2;
  c.blue[32] = 1;
  c.blue[255] = 5;
  c.luma[10] = 3;
  c.luma[0] = 9;
  const Paths p = paths(c);
  EXPECT_EQ(p.green, path_with({{128, "0.0"}}));
  EXPECT_EQ(p.red, path_with({{64, "75.0"}}));
  EXPECT_EQ(p.blue, path_with({{32, "112.5"}, {255, "0.0"}}));
  EXPECT_EQ(p.luma, path_with({{0, "0.0"}, {10, "0.0"}}));
}

TEST(Histogram, ScaledPath) {
  Bins b{};
  b[1] = 3;
  b[2] = 1;
  b[3] = 7;
  EXPECT_EQ(path_scaled(b, 6.0f), path_with({{1, "75.0"}, {2, "125.0"}, {3, "0.0"}}));
}

TEST(Histogram, LumaBins) {
  struct Case {
    uint8_t r, g, b, bin;
  } cases[] = {
      {0, 0, 0, 0},         {255, 255, 255, 255}, {255, 0, 0, 54},  // 54.213
      {0, 255, 0, 182},                                             // 182.376
      {0, 0, 255, 18},                                              // 18.411
      {10, 20, 30, 19},                                             // 18.644
      {0, 14, 76, 16},                                              // exactly 15.5 in float
      {0, 41, 44, 33},                                              // exactly 32.5
      {128, 128, 128, 128},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(luma_bin(c.r, c.g, c.b), c.bin) << int(c.r) << " " << int(c.g) << " " << int(c.b);
  }
  const Counts counted = count(picture({{255, 0, 0}, {0, 255, 0}, {255, 0, 0}}));
  EXPECT_EQ(counted.red[255], 2u);
  EXPECT_EQ(counted.red[0], 1u);
  EXPECT_EQ(counted.green[255], 1u);
  EXPECT_EQ(counted.luma[54], 2u);
  EXPECT_EQ(counted.luma[182], 1u);
}

}  // namespace
}  // namespace korvel::media::histogram
