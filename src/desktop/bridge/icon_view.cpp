#include "desktop/bridge/icon_view.hpp"

#include <QtCore/QHash>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cmath>

#include "desktop/bridge/icon_provider.hpp"
#include "desktop/bridge/picture_node.hpp"

namespace korvel::bridge {

namespace {

// Rendered icons by name, colour and size. The set of icons, colours and sizes a session shows
// is small; the cache starts afresh should it ever grow past its bound.
QImage cached_icon(const QString& name, const QColor& color, QSize size) {
  static QHash<QString, QImage> cache;
  constexpr qsizetype kMaxEntries = 512;
  const QString key = QStringLiteral("%1|%2|%3x%4")
                          .arg(name)
                          .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                          .arg(size.width())
                          .arg(size.height());
  if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  if (cache.size() >= kMaxEntries) cache.clear();
  QImage image = IconProvider::render(name, color, size);
  cache.insert(key, image);
  return image;
}

}  // namespace

IconView::IconView(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

void IconView::set_source(const QString& source) {
  if (source_ == source) return;
  source_ = source;
  emit source_changed();
  refresh();
}

void IconView::set_color(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  emit color_changed();
  refresh();
}

void IconView::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  if (now.size() != before.size()) refresh();
}

void IconView::refresh() {
  QImage picture;
  if (!source_.isEmpty()) {
    const QSize size(std::max(1, static_cast<int>(std::ceil(width()))),
                     std::max(1, static_cast<int>(std::ceil(height()))));
    picture = cached_icon(source_, color_, size);
  }
  if (picture.cacheKey() == picture_.cacheKey()) return;
  picture_ = picture;
  picture_dirty_ = true;
  update();
}

QSGNode* IconView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (width() <= 0 || height() <= 0) {
    delete old;
    return nullptr;
  }
  return picture_node(old, window(), picture_, picture_dirty_, boundingRect(), QSGTexture::Linear);
}

}  // namespace korvel::bridge
