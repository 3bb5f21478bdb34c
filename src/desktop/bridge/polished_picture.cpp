#include "desktop/bridge/polished_picture.hpp"

#include <QtQuick/QQuickWindow>

#include "desktop/bridge/picture_node.hpp"

namespace korvel::bridge {

PolishedPicture::PolishedPicture(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

QRectF PolishedPicture::source_rect() const {
  return picture_rect(picture_);
}

void PolishedPicture::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  if (now.size() != before.size())
    refresh();
  else
    source_changed();
}

void PolishedPicture::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) refresh();
  if (change == ItemVisibleHasChanged) source_changed();
}

void PolishedPicture::updatePolish() {
  const QImage picture = render_picture(window() ? window()->effectiveDevicePixelRatio() : 1.0);
  if (!picture_.isNull() && picture.cacheKey() == picture_.cacheKey()) return;
  picture_ = picture;
  picture_dirty_ = true;
  update();
  source_changed();
}

QSGNode* PolishedPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (grouped()) {
    delete old;
    return nullptr;
  }
  return picture_node(old, window(), picture_, picture_dirty_, picture_rect(picture_),
                      QSGTexture::Nearest);
}

}  // namespace korvel::bridge
