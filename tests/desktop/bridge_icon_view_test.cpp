// IconView's scene-graph node: the icon is drawn over the item's bounds from a picture rendered
// at the item's size rounded up, made again when the size or the colour changes; an empty
// source draws nothing.
#include <gtest/gtest.h>

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGSimpleTextureNode>
#include <QtQuick/QSGTexture>
#include <QtTest/QTest>

#include "desktop/bridge/icon_view.hpp"
#include "support/quick_engine.hpp"

namespace {

using korvel::bridge::IconView;

struct NodeProbe : IconView {
  using IconView::updatePaintNode;
};

TEST(IconView, DrawsThePictureOfItsSizeRoundedUp) {
  korvel::test::quick_engine();  // the application on the offscreen platform
  QQuickWindow win;
  win.resize(100, 100);
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
  NodeProbe view;
  view.setParentItem(win.contentItem());
  view.setSize(QSizeF(12, 12));
  EXPECT_EQ(view.updatePaintNode(nullptr, nullptr), nullptr) << "no source, no drawing";

  view.set_source(QStringLiteral("star"));
  view.set_color(QColor(0x33, 0x66, 0x99));
  auto* node = static_cast<QSGSimpleTextureNode*>(view.updatePaintNode(nullptr, nullptr));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->texture()->textureSize(), QSize(12, 12));
  EXPECT_EQ(node->rect(), QRectF(0, 0, 12, 12));

  view.setSize(QSizeF(20.5, 10.2));
  node = static_cast<QSGSimpleTextureNode*>(view.updatePaintNode(node, nullptr));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->texture()->textureSize(), QSize(21, 11));
  EXPECT_EQ(node->rect(), QRectF(0, 0, 20.5, 10.2));

  view.set_color(Qt::white);
  node = static_cast<QSGSimpleTextureNode*>(view.updatePaintNode(node, nullptr));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->texture()->textureSize(), QSize(21, 11));

  view.set_source(QString());
  EXPECT_EQ(view.updatePaintNode(node, nullptr), nullptr);
}

}  // namespace
