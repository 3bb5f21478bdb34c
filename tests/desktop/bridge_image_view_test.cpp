// ImageView's scene-graph nodes: a picture larger than one texture is drawn as a grid of tiles,
// none larger than the tile size, that together cover the item exactly. A picture tagged as sRGB
// is drawn in display colours through the colour manager's table: by the shader on a GPU scene
// graph (OpenGL on a private X server) within a ΔE2000 of 1 of LittleCMS's own transform on a
// colour chart, and by the software renderer exactly as the processor's table kernel converts it.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGSimpleTextureNode>
#include <QtQuick/QSGTexture>
#include <QtTest/QTest>

#include <fmt/format.h>

#include "desktop/bridge/image_view.hpp"
#include "engine/media/color.hpp"
#include "engine/media/color_manager.hpp"
#include "engine/media/color_table.hpp"
#include "support/child_process.hpp"
#include "support/colour_chart.hpp"
#include "support/media_fixtures.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace {

using korvel::bridge::ImageView;

struct NodeProbe : ImageView {
  using ImageView::updatePaintNode;
};

TEST(ImageView, APictureLargerThanATextureIsDrawnInTiles) {
  korvel::test::quick_engine();  // the application on the offscreen platform
  QQuickWindow win;
  win.resize(200, 200);
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
  NodeProbe view;
  view.setParentItem(win.contentItem());
  view.setSize(QSizeF(100, 50));
  struct Case {
    int w, h, tiles;
  };
  for (const Case c : {Case{100, 50, 1}, Case{4096, 4096, 1}, Case{4097, 10, 2}, Case{8193, 10, 3},
                       Case{4097, 4097, 4}}) {
    QImage img(c.w, c.h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    view.set_image(img);
    QSGNode* root = view.updatePaintNode(nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    int tiles = 0;
    QRectF covered;
    qreal area = 0;
    for (QSGNode* child = root->firstChild(); child; child = child->nextSibling(), ++tiles) {
      auto* tile = static_cast<QSGSimpleTextureNode*>(child);
      ASSERT_NE(tile->texture(), nullptr);
      EXPECT_LE(tile->texture()->textureSize().width(), ImageView::tile_size);
      EXPECT_LE(tile->texture()->textureSize().height(), ImageView::tile_size);
      covered |= tile->rect();
      area += tile->rect().width() * tile->rect().height();
    }
    EXPECT_EQ(tiles, c.tiles) << c.w << " × " << c.h;
    EXPECT_EQ(covered, QRectF(0, 0, 100, 50)) << c.w << " × " << c.h;
    EXPECT_NEAR(area, 100 * 50, 1e-6) << "no tile overlaps another";
    delete root;
  }
}

// A picture file read as packed 8-bit RGB.
korvel::media::Image read_rgb(const std::filesystem::path& file) {
  const QImage shot =
      QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB888);
  korvel::media::Image out{static_cast<uint32_t>(shot.width()),
                           static_cast<uint32_t>(shot.height()),
                           korvel::media::PixelLayout::Rgb8,
                           {}};
  for (int y = 0; y < shot.height(); ++y)
    out.pixels.insert(out.pixels.end(), shot.constScanLine(y),
                      shot.constScanLine(y) + size_t(shot.width()) * 3);
  return out;
}

// Draws the picture `in` through the table with OpenGL on the X server and with the software
// renderer, and holds both against LittleCMS and the processor's kernel.
void check_drawn(const korvel::test::TempDir& dir, const korvel::test::Xvfb& x,
                 const std::filesystem::path& in) {
  namespace color = korvel::media::color;
  const korvel::media::Image picture = read_rgb(in);
  const std::string name = in.stem().string();

  // The yardsticks: LittleCMS at full precision, its own 8-bit transform, the processor's table.
  const std::string p3 = color::space_icc(color::Space::DisplayP3).value();
  const color::Profile srgb = color::space_profile(color::Space::Srgb);
  cmsHPROFILE display = cmsOpenProfileFromMem(p3.data(), cmsUInt32Number(p3.size()));
  ASSERT_NE(display, nullptr);
  const std::vector<double> exact = korvel::test::reference(srgb.get(), display, picture);
  color::ColorManager colours(
      color::State{color::DefaultProfile::builtin(color::Space::Srgb), p3, true, true});
  korvel::media::Image eight = picture, kernel = picture;
  colours.to_display(eight, std::nullopt, color::Space::Srgb, true, color::Method::Exact);
  const auto table = colours.table(std::nullopt, color::Space::Srgb, true);
  ASSERT_NE(table, nullptr);
  table->apply(kernel.pixels.data(), uint64_t{kernel.width} * kernel.height);
  const korvel::test::DeltaE lcms8 = korvel::test::delta_e(display, eight, exact);

  struct Case {
    const char* api;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"opengl",
       {{"DISPLAY", x.display},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QT_QUICK_BACKEND", ""},
        {"QSG_RHI_BACKEND", "opengl"}}},
      {"software", {{"QT_QPA_PLATFORM", "offscreen"}, {"QT_QUICK_BACKEND", "software"}}},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("{}, {}", name, c.api);
    const auto out = dir.path() / fmt::format("{}-{}.png", name, c.api);
    std::string printed;
    ASSERT_EQ(korvel::test::Child::run({KORVEL_TABLE_SHOT, in.string(), out.string()},
                                       {.env = c.env, .quiet_stderr = false}, {}, &printed),
              0)
        << what;
    EXPECT_EQ(printed, fmt::format("{}\n", c.api)) << what << ": drawn with another API";
    const korvel::media::Image shot = read_rgb(out);
    ASSERT_EQ(shot.width, picture.width) << what;
    ASSERT_EQ(shot.height, picture.height) << what;
    const korvel::test::DeltaE d = korvel::test::delta_e(display, shot, exact);
    fmt::print("{}: ΔE2000 largest {:.3f}, mean {:.4f} (LittleCMS 8-bit: {:.3f}, {:.4f})\n", what,
               d.max, d.mean, lcms8.max, lcms8.mean);
    EXPECT_LE(d.max, std::max(1.0, lcms8.max + 0.25)) << what;
    EXPECT_LE(d.mean, lcms8.mean + 0.01) << what;
    // Against the processor's kernel: the software renderer draws its bytes; the shader, which
    // places a pixel in its cell exactly instead of in 64ths, is at most one step off.
    int most = 0;
    for (size_t i = 0; i < shot.pixels.size(); ++i)
      most = std::max(most, std::abs(int(shot.pixels[i]) - int(kernel.pixels[i])));
    EXPECT_LE(most, std::string_view(c.api) == "software" ? 0 : 1) << what;
  }
  cmsCloseProfile(display);
}

TEST(ImageView, DrawsAnSrgbPictureInDisplayColoursOnTheGpuAndInSoftware) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  korvel::test::TempDir dir;
  korvel::test::Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  // The chart of patches, and a frame of the benchmark clip's test pattern.
  const auto chart = dir.path() / "chart.png";
  const korvel::media::Image patches = korvel::test::chart_in_rows(64);
  ASSERT_TRUE(QImage(patches.pixels.data(), int(patches.width), int(patches.height),
                     qsizetype(patches.width) * 3, QImage::Format_RGB888)
                  .save(QString::fromStdString(chart.string())));
  const auto frame = dir.path() / "frame.png";
  ASSERT_TRUE(korvel::test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1",
                                    "-pix_fmt", "rgb24", frame.string()}));
  for (const auto& in : {chart, frame}) check_drawn(dir, x, in);
}

}  // namespace
