#include "desktop/bridge/picture_group.hpp"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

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
  if (group_) group_->recompose();
}

PictureGroup::PictureGroup(QQuickItem* parent) : PolishedPicture(parent) {}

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

QImage PictureGroup::render_picture(qreal dpr) {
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
  return picture;
}

}  // namespace korvel::bridge
