#include "desktop/bridge/image_view.hpp"

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGSimpleTextureNode>
#include <QtQuick/QSGTexture>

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
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  if (image_.isNull() || image_.width() == 0 || image_.height() == 0 || width() <= 0 ||
      height() <= 0) {
    delete node;
    return nullptr;
  }
  if (!node) {
    node = new QSGSimpleTextureNode;
    node->setOwnsTexture(true);
    image_dirty_ = true;
  }
  if (image_dirty_) {
    node->setTexture(window()->createTextureFromImage(image_));
    image_dirty_ = false;
  }
  node->setFiltering(QSGTexture::Linear);
  node->setRect(boundingRect());
  return node;
}

}  // namespace korvel::bridge
