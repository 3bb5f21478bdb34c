// picture_node: the scene-graph side of an item that draws one picture of its own (an icon, the
// five stars of a rating, a cell's caption lines): one texture node, its texture made again only
// when the picture changed. Render thread, from an item's updatePaintNode (the GUI thread is
// blocked then, so the item's picture can be read).
#pragma once

#include <QtCore/QRectF>
#include <QtGui/QImage>
#include <QtQuick/QSGTexture>

class QQuickWindow;
class QSGNode;

namespace korvel::bridge {

// `old` (a node this function made, or null) showing `picture` in `rect`; a new texture is made
// when `dirty` is set or the node is new, and `dirty` is cleared. A null picture gives no node
// (`old` is deleted).
QSGNode* picture_node(QSGNode* old, QQuickWindow* window, const QImage& picture, bool& dirty,
                      const QRectF& rect, QSGTexture::Filtering filtering);

// The rectangle a picture covers at its device pixel ratio, from (0, 0), in logical pixels.
inline QRectF picture_rect(const QImage& picture) {
  const qreal dpr = picture.isNull() ? 1.0 : picture.devicePixelRatio();
  return QRectF(0, 0, picture.width() / dpr, picture.height() / dpr);
}

}  // namespace korvel::bridge
