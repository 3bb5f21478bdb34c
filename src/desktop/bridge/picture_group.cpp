#include "desktop/bridge/picture_group.hpp"

#include <QtGui/QPainter>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cmath>

#include "desktop/bridge/picture_node.hpp"

namespace korvel::bridge {

PictureSource::~PictureSource() {
  if (group_) group_->forget(this);
}

void PictureSource::set_group(PictureGroup* group) {
  if (group_ == group) return;
  group_ = group;
  if (QQuickItem* item = source_item()) item->update();
}

void PictureSource::source_changed() {
  if (group_) group_->refresh();
}

PictureGroup::PictureGroup(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

PictureGroup::~PictureGroup() {
  release();
}

QList<QQuickItem*> PictureGroup::sources() const {
  QList<QQuickItem*> out;
  for (const Entry& e : sources_)
    if (e.item) out.push_back(e.item);
  return out;
}

void PictureGroup::release() {
  std::vector<Entry> old;
  old.swap(sources_);
  for (Entry& e : old)
    if (e.item) e.source->set_group(nullptr);
}

void PictureGroup::set_sources(const QList<QQuickItem*>& items) {
  release();
  for (QQuickItem* item : items) {
    auto* source = dynamic_cast<PictureSource*>(item);
    if (!source) continue;
    sources_.push_back(Entry{source, item});
    source->set_group(this);
  }
  emit sources_changed();
  refresh();
}

void PictureGroup::forget(PictureSource* source) {
  std::erase_if(sources_, [source](const Entry& e) { return e.source == source; });
  refresh();
}

void PictureGroup::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  if (now.size() != before.size()) refresh();
}

void PictureGroup::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) refresh();
}

void PictureGroup::updatePolish() {
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const int w = static_cast<int>(std::ceil(width() * dpr));
  const int h = static_cast<int>(std::ceil(height() * dpr));
  QImage picture;
  if (w > 0 && h > 0) {
    picture = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Entry& e : sources_) {
      if (!e.item || !e.item->isVisible()) continue;
      const QImage source = e.source->source_picture();
      if (source.isNull()) continue;
      const QRectF at = e.item->mapRectToItem(this, e.source->source_rect());
      p.drawImage(at, source);
    }
  }
  picture_ = picture;
  picture_dirty_ = true;
  update();
}

QSGNode* PictureGroup::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  return picture_node(old, window(), picture_, picture_dirty_, picture_rect(picture_),
                      QSGTexture::Nearest);
}

}  // namespace korvel::bridge
