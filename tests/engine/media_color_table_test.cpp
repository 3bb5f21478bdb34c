// The 3D table that turns video frames into display colours, against LittleCMS's own transform:
// a colour chart of saturated and near-neutral patches and frames of FFmpeg's test pattern, both
// kernels, per-pixel ΔE2000 largest and mean; the kernels alike to the byte; the colour manager's
// banded frame conversion alike to the table on one thread.
#include "engine/media/color_table.hpp"

#include <lcms2.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/media/color.hpp"
#include "engine/media/color_manager.hpp"
#include "engine/media/video.hpp"
#include "support/colour_chart.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media::color {
namespace {

using test::chart;
using test::delta_e;
using test::DeltaE;
using test::reference;

// Frames of FFmpeg's test pattern as the playback engine decodes them from an H.264 clip.
std::vector<Image> clip_frames(const test::TempDir& dir) {
  const auto clip = dir.path() / "A001C001.MP4";
  EXPECT_TRUE(
      test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=2", "-c:v",
                    "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip.string()}));
  std::vector<Image> frames;
  auto opened = media::open_sized(clip, 1920);
  EXPECT_TRUE(opened.has_value());
  if (!opened) return frames;
  for (int i = 0; i < 50; ++i) {
    auto f = (*opened)->next_frame();
    if (!f || !*f) break;
    if (i % 25 == 0) frames.push_back(media::rgb_image(std::move(**f)));
  }
  EXPECT_EQ(frames.size(), 2u);
  return frames;
}

// The source and display spaces of the cases: frames are sRGB, the display any space.
struct Pair {
  Space source, display;
};
constexpr Pair pairs[] = {{Space::Srgb, Space::DisplayP3},   {Space::Srgb, Space::AdobeRgb},
                          {Space::Srgb, Space::ProPhotoRgb}, {Space::Srgb, Space::Srgb},
                          {Space::DisplayP3, Space::Srgb},   {Space::AdobeRgb, Space::DisplayP3}};

TEST(ColourTable, StaysWithinOneDeltaE2000OfLittleCms) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  std::vector<std::pair<std::string, Image>> pictures{{"chart", chart()}};
  int frame = 0;
  for (auto& f : clip_frames(dir))
    pictures.emplace_back(fmt::format("frame {}", frame++), std::move(f));
  ASSERT_TRUE(Table3d::runs(Table3d::Kernel::Avx2)) << "this processor has no AVX2";

  for (const auto& [source, display] : pairs) {
    const std::string display_icc = space_icc(display).value();
    ColorManager colours(State{DefaultProfile::builtin(source), display_icc, true, true});
    // The profiles as the manager opens them: the built-in source, the display's bytes.
    const Profile src = space_profile(source);
    cmsHPROFILE dst =
        cmsOpenProfileFromMem(display_icc.data(), static_cast<cmsUInt32Number>(display_icc.size()));
    ASSERT_NE(dst, nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(src.get(), TYPE_RGB_DBL, dst, TYPE_RGB_DBL,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    const Table3d table([t](double* rgb, size_t count) {
      cmsDoTransform(t, rgb, rgb, static_cast<cmsUInt32Number>(count));
    });
    cmsDeleteTransform(t);

    for (const auto& [name, original] : pictures) {
      const std::string what =
          fmt::format("{} to {}, {}", space_name(source), space_name(display), name);
      const uint64_t pixels = uint64_t{original.width} * original.height;
      Image portable = original, avx2 = original;
      table.apply(portable.pixels.data(), pixels, Table3d::Kernel::Portable);
      table.apply(avx2.pixels.data(), pixels, Table3d::Kernel::Avx2);
      EXPECT_TRUE(portable.pixels == avx2.pixels) << what << ": the kernels differ";

      // Against LittleCMS's transform at full precision, within 1 — or, where LittleCMS's own
      // 8-bit transform (the one photos take) is further off than that because a step of the
      // display space's bytes is coarser, no more than a quarter beyond it.
      const std::vector<double> exact = reference(src.get(), dst, original);
      const DeltaE d = delta_e(dst, portable, exact);
      Image eight = original;
      colours.to_display(eight, std::nullopt, source, true, Method::Exact);
      const DeltaE e = delta_e(dst, eight, exact);
      fmt::print("{}: ΔE2000 largest {:.3f}, mean {:.4f} (LittleCMS 8-bit: {:.3f}, {:.4f})\n", what,
                 d.max, d.mean, e.max, e.mean);
      EXPECT_LE(d.max, std::max(1.0, e.max + 0.25)) << what;
      EXPECT_LE(d.mean, e.mean + 0.01) << what;

      // The manager's own frame conversions: in bands on its workers, or through the table it
      // hands to the picture views, the same bytes.
      Image banded = original, here = original;
      colours.to_display(banded, std::nullopt, source, true, Method::Table);
      EXPECT_TRUE(banded.pixels == portable.pixels) << what << ": the bands differ";
      const auto handed = colours.table(std::nullopt, source, true);
      ASSERT_NE(handed, nullptr) << what;
      handed->apply(here.pixels.data(), pixels);
      EXPECT_TRUE(here.pixels == portable.pixels) << what << ": the handed table differs";
    }
    cmsCloseProfile(dst);
  }
}

// Every pixel count from 0 to 40 (whole blocks of eight and the pixels left over), at an odd
// place in memory: both kernels give the same bytes and touch nothing around the pixels.
TEST(ColourTable, KernelsAgreeOnEveryLengthAndTouchNothingElse) {
  Profile src = space_profile(Space::Srgb), dst = space_profile(Space::DisplayP3);
  cmsHTRANSFORM t = cmsCreateTransform(src.get(), TYPE_RGB_DBL, dst.get(), TYPE_RGB_DBL,
                                       INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(t, nullptr);
  const Table3d table([t](double* rgb, size_t count) {
    cmsDoTransform(t, rgb, rgb, static_cast<cmsUInt32Number>(count));
  });
  cmsDeleteTransform(t);
  std::vector<uint8_t> source(3 * 40 + 2);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
  for (uint64_t count = 0; count <= 40; ++count) {
    std::vector<uint8_t> a = source, b = source;
    table.apply(a.data() + 1, count, Table3d::Kernel::Portable);
    table.apply(b.data() + 1, count, Table3d::Kernel::Avx2);
    EXPECT_EQ(a, b) << count << " pixels";
    EXPECT_EQ(a.front(), source.front());
    EXPECT_TRUE(std::equal(a.begin() + 1 + static_cast<ptrdiff_t>(count * 3), a.end(),
                           source.begin() + 1 + static_cast<ptrdiff_t>(count * 3)))
        << count << " pixels";
  }
}

}  // namespace
}  // namespace korvel::media::color
