#include "desktop/bridge/image_view.hpp"

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGSimpleTextureNode>
#include <QtQuick/QSGTexture>

#include <algorithm>

namespace korvel::bridge {

ImageView::ImageView(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

void ImageView::set_image(const QImage& image) {
  if (image_.cacheKey() == image.cacheKey() && image_.size() == image.size()) return;
  image_ = image;
  image_dirty_ = true;
  emit image_changed();
  update();
}

QSGNode* ImageView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const int w = image_.width();
  const int h = image_.height();
  if (image_.isNull() || w == 0 || h == 0 || width() <= 0 || height() <= 0) {
    delete old;
    return nullptr;
  }
  QSGNode* root = old;
  if (!root) {
    root = new QSGNode;
    image_dirty_ = true;
  }
  if (image_dirty_) {
    while (QSGNode* child = root->firstChild()) {
      root->removeChildNode(child);
      delete child;
    }
    const bool whole = w <= tile_size && h <= tile_size;
    for (int ty = 0; ty < h; ty += tile_size) {
      for (int tx = 0; tx < w; tx += tile_size) {
        auto* node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        const QRect part(tx, ty, std::min(tile_size, w - tx), std::min(tile_size, h - ty));
        node->setTexture(window()->createTextureFromImage(whole ? image_ : image_.copy(part)));
        node->setFiltering(QSGTexture::Linear);
        root->appendChildNode(node);
      }
    }
    image_dirty_ = false;
  }
  // The tiles in the order they were made: rows of columns.
  const qreal sx = width() / w;
  const qreal sy = height() / h;
  const int columns = (w + tile_size - 1) / tile_size;
  int i = 0;
  for (QSGNode* child = root->firstChild(); child; child = child->nextSibling(), ++i) {
    const int tx = (i % columns) * tile_size;
    const int ty = (i / columns) * tile_size;
    const int tw = std::min(tile_size, w - tx);
    const int th = std::min(tile_size, h - ty);
    static_cast<QSGSimpleTextureNode*>(child)->setRect(QRectF(tx * sx, ty * sy, tw * sx, th * sy));
  }
  return root;
}

}  // namespace korvel::bridge
