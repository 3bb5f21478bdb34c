/*
 * Draws a tag's face, icon and text into one image and shares it between tags that look alike.
 * Setters store the value, emit their signal and call refresh(); text and font are also measured
 * again, as the centring needs the text's width. render_picture() then gathers the current
 * properties into a `Look`, whose key finds a cached picture or has a new one painted.
 */
#include "desktop/bridge/tag_view.hpp"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtGui/QPainter>

#include <cmath>

#include "desktop/bridge/face_painter.hpp"
#include "desktop/bridge/icon_provider.hpp"

namespace korvel::bridge {

namespace {

struct Look {
  QString text;
  QString icon;  // empty: no icon drawn
  bool icon_slot;
  QColor color;
  QColor ink;
  qreal border_width;
  QColor border_color;
  qreal radius;
  QFont font;
  qreal text_width;
  qreal line_height;
  int width;
  int height;
  // The item's width before rounding up. The content is centred in this one, while `width` sizes
  // the image and the face.
  qreal width_exact;
  qreal dpr;

  // Every field, the texts with their lengths so that no two looks share a key.
  QString key() const {
    const auto rgba = [](const QColor& c) { return QString::number(c.rgba(), 16); };
    // The text's width and the line height are left out of the key: both are computed from the
    // text and the font, which are in it.
    return QStringList{QString::number(text.size()),
                       text,
                       QString::number(icon.size()),
                       icon,
                       QString::number(icon_slot),
                       rgba(color),
                       rgba(ink),
                       QString::number(border_width),
                       rgba(border_color),
                       QString::number(radius),
                       font.key(),
                       QString::number(width),
                       QString::number(height),
                       QString::number(width_exact),
                       QString::number(dpr)}
        .join(QLatin1Char('|'));
  }
};

QImage render(const Look& look) {
  // Rounded up so that a fraction of a pixel is not cut off: 41 wide at a ratio of 1.5 is 61.5,
  // hence 62 pixels.
  QImage picture(static_cast<int>(std::ceil(look.width * look.dpr)),
                 static_cast<int>(std::ceil(look.height * look.dpr)),
                 QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so that the drawing below works in the item's units and not in
  // pixels.
  picture.setDevicePixelRatio(look.dpr);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  paint_face(p, QRect(0, 0, look.width, look.height), look.radius, look.color, look.border_width,
             look.border_color, look.dpr);
  // In a 60-wide tag with an icon slot and a 30-wide text, the content is 16 + 30 = 46, so the
  // icon starts at 7 and the text at 23.
  const qreal content = (look.icon_slot ? TagView::kIconSlot : 0) + look.text_width;
  const qreal start = (look.width_exact - content) / 2;
  // A shown icon with an empty name draws nothing but keeps its slot, so the text stays where it
  // would be beside an icon.
  if (look.icon_slot && !look.icon.isEmpty()) {
    // The glyph is rendered at device size, 18 pixels at a ratio of 1.5, so it is not scaled up
    // when drawn 12 units wide.
    const int side = static_cast<int>(std::ceil(TagView::kIcon * look.dpr));
    QImage glyph = IconProvider::render(look.icon, look.ink, QSize(side, side));
    glyph.setDevicePixelRatio(look.dpr);
    p.drawImage(QRectF(start, TagView::kIconTop, TagView::kIcon, TagView::kIcon), glyph);
  }
  if (!look.text.isEmpty()) {
    p.setPen(look.ink);
    const qreal top = (look.height - look.line_height) / 2;
    draw_text_line(p, look.text, look.font,
                   QPointF(start + (look.icon_slot ? TagView::kIconSlot : 0), top));
  }
  return picture;
}

// Pictures by look. A session shows few looks (a sheet's kinds and durations by appearance);
// the cache starts afresh should it ever grow past its bound.
QImage cached(const Look& look) {
  static QHash<QString, QImage> cache;
  constexpr qsizetype kMaxEntries = 256;
  const QString key = look.key();
  if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  if (cache.size() >= kMaxEntries) cache.clear();
  QImage picture = render(look);
  cache.insert(key, picture);
  return picture;
}

}  // namespace

TagView::TagView(QQuickItem* parent) : PolishedPicture(parent) {
  // set_font() ignores a font equal to the default, so the default's line height is taken here.
  line_height_ = text_line_height(font_);
}

void TagView::set_text(const QString& v) {
  if (text_ == v) return;
  text_ = v;
  emit text_changed();
  // Runs after text_changed, so a handler of that signal still reads the old width;
  // text_width_changed announces the new one.
  measure();
  refresh();
}

void TagView::set_icon(const QString& v) {
  if (icon_ == v) return;
  icon_ = v;
  emit icon_changed();
  refresh();
}

void TagView::set_show_icon(bool v) {
  if (show_icon_ == v) return;
  show_icon_ = v;
  emit show_icon_changed();
  refresh();
}

void TagView::set_color(const QColor& v) {
  if (color_ == v) return;
  color_ = v;
  emit colors_changed();
  refresh();
}

void TagView::set_ink(const QColor& v) {
  if (ink_ == v) return;
  ink_ = v;
  emit colors_changed();
  refresh();
}

void TagView::set_border_width(qreal v) {
  if (border_width_ == v) return;
  border_width_ = v;
  emit border_changed();
  refresh();
}

void TagView::set_border_color(const QColor& v) {
  if (border_color_ == v) return;
  border_color_ = v;
  emit border_changed();
  refresh();
}

void TagView::set_radius(qreal v) {
  if (radius_ == v) return;
  radius_ = v;
  emit radius_changed();
  refresh();
}

void TagView::set_font(const QFont& v) {
  if (font_ == v) return;
  font_ = v;
  // Updated before font_changed, which is also the notify signal of `line_height`.
  line_height_ = text_line_height(font_);
  emit font_changed();
  measure();
  refresh();
}

void TagView::measure() {
  // The qualifier is needed: inside the class, the getter text_width() hides the free function.
  const qreal w = text_.isEmpty() ? 0 : bridge::text_width(text_, font_);
  if (w == text_width_) return;
  text_width_ = w;
  emit text_width_changed();
}

QImage TagView::render_picture(qreal dpr) {
  const int w = static_cast<int>(std::ceil(width()));
  const int h = static_cast<int>(std::ceil(height()));
  if (w <= 0 || h <= 0) return {};
  // A hidden icon's name is blanked, so tags that differ only in it share a picture. The values
  // must follow the order of Look's fields.
  return cached(Look{text_, show_icon_ ? icon_ : QString(), show_icon_, color_, ink_, border_width_,
                     border_color_, radius_, font_, text_width_, line_height_, w, h, width(), dpr});
}

}  // namespace korvel::bridge
