// Preview loading against ExifTool-written files: profiles, orientations and the embedded
// previews of RAW files, read through the real ExifTool pool.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/media/color.hpp"
#include "engine/media/preview.hpp"
#include "engine/media/thumbs_preview.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"

namespace korvel::media::thumbs {
namespace {

bool exiftool(std::vector<std::string> args) {
  std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv);
}

class MediaStills : public test::RealExifToolTest {
 protected:
  void SetUp() override {
    RealExifToolTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    KORVEL_REQUIRE_TOOLS("convert", "cjpeg");
  }
};

TEST_F(MediaStills, SixteenBitPngWithAnAdobeRgbProfile) {
  const fs::path png = dir / "wide.png";
  ASSERT_TRUE(test::run_tool({"convert", "-size", "64x48", "gradient:#ff8000-#0040c0", "-depth",
                              "16", "PNG48:" + png.string()}));
  const std::string icc = *color::space_icc(color::Space::AdobeRgb);
  const fs::path icc_file = dir.write("adobe.icc", icc);
  ASSERT_TRUE(exiftool({"-ICC_Profile<=" + icc_file.string(), png.string()}));

  auto d = load_preview(png, std::nullopt, 1, pool.get());
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->image.layout, PixelLayout::Rgb16);
  EXPECT_EQ(d->icc, icc);
  const auto want = test::convert_rgb(png);
  const auto diff = test::difference(to_rgb8(d->image).pixels, want.pixels);
  EXPECT_EQ(diff.max, 0);
}

TEST_F(MediaStills, OrientationsLikeImageMagick) {
  const fs::path base = dir / "base.jpg";
  ASSERT_TRUE(test::run_tool({"convert", "-size", "60x40", "gradient:red-blue", "-fill", "yellow",
                              "-draw", "rectangle 0,0 14,9", "-quality", "95", base.string()}));
  for (int o = 1; o <= 8; ++o) {
    const fs::path p = dir / fmt::format("o{}.jpg", o);
    fs::copy_file(base, p);
    ASSERT_TRUE(exiftool({"-n", fmt::format("-Orientation={}", o), p.string()}));
    auto tags = pool->read({p}, {"Orientation"});
    ASSERT_TRUE(tags) << tags.error().text();
    ASSERT_TRUE(tags->at(0).tags);
    const int read_back = tags->at(0).tags->value("Orientation", 0);
    ASSERT_EQ(read_back, o);

    auto d = load_preview(p, std::nullopt, static_cast<uint8_t>(read_back), pool.get());
    ASSERT_TRUE(d) << d.error().text();
    const auto want = test::convert_rgb(p, {"-auto-orient"});
    EXPECT_EQ(std::pair(d->image.width, d->image.height), std::pair(want.width, want.height)) << o;
    EXPECT_LE(test::difference(d->image.pixels, want.pixels).max, 1) << "orientation " << o;
  }
}

TEST_F(MediaStills, EmbeddedPreviewsOfRawFiles) {
  // A 600 × 400 JPEG carrying a 160 × 120 thumbnail, saved as a RAW file.
  const fs::path big = dir / "big.jpg", thumb = dir / "thumb.jpg";
  ASSERT_TRUE(test::run_tool({"convert", "-size", "600x400", "gradient:red-blue", big.string()}));
  ASSERT_TRUE(
      test::run_tool({"convert", "-size", "160x120", "gradient:green-white", thumb.string()}));
  ASSERT_TRUE(exiftool({"-ThumbnailImage<=" + thumb.string(), big.string()}));
  const fs::path nef = dir / "DSC_0001.NEF";
  fs::rename(big, nef);

  auto via_pool = load_preview(nef, std::nullopt, 1, pool.get());
  ASSERT_TRUE(via_pool) << via_pool.error().text();
  EXPECT_EQ(std::pair(via_pool->image.width, via_pool->image.height), std::pair(160u, 120u));
  const auto want = test::convert_rgb(thumb);
  EXPECT_LE(test::difference(via_pool->image.pixels, want.pixels).max, 1);

  // The location the folder scan would have remembered gives the same picture.
  auto tags = pool->read({nef}, {"ThumbnailOffset", "ThumbnailLength"});
  ASSERT_TRUE(tags);
  const auto known = largest_preview(&*tags->at(0).tags);
  ASSERT_TRUE(known);
  auto direct = load_preview(nef, known, 1, nullptr);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->image, via_pool->image);

  // A RAW file with no preview tags at all.
  ASSERT_TRUE(
      test::run_tool({"convert", "-size", "60x40", "xc:gray", (dir / "bare.jpg").string()}));
  fs::rename(dir / "bare.jpg", dir / "bare.arw");
  auto none = load_preview(dir / "bare.arw", std::nullopt, 1, pool.get());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no embedded preview found");
}

}  // namespace
}  // namespace korvel::media::thumbs
