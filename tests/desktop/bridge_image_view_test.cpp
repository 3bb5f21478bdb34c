// ImageView's scene-graph nodes: a picture larger than one texture is drawn as a grid of tiles,
// none larger than the tile size, that together cover the item exactly.
#include <gtest/gtest.h>

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGSimpleTextureNode>
#include <QtQuick/QSGTexture>
#include <QtTest/QTest>

#include "desktop/bridge/image_view.hpp"
#include "support/quick_engine.hpp"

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

}  // namespace
