#include "desktop/bridge/picture_node.hpp"

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGSimpleTextureNode>

namespace korvel::bridge {

QSGNode* picture_node(QSGNode* old, QQuickWindow* window, const QImage& picture, bool& dirty,
                      const QRectF& rect, QSGTexture::Filtering filtering) {
  if (picture.isNull() || !window) {
    delete old;
    return nullptr;
  }
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  if (!node) {
    node = new QSGSimpleTextureNode;
    node->setOwnsTexture(true);
    node->setFiltering(filtering);
    dirty = true;
  }
  if (dirty) {
    node->setTexture(window->createTextureFromImage(picture));
    dirty = false;
  }
  node->setRect(rect);
  return node;
}

}  // namespace korvel::bridge
