#include "desktop/bridge/caption_lines_view.hpp"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtQuick/QQuickWindow>

#include <cmath>

#include "desktop/bridge/face_painter.hpp"
#include "desktop/bridge/picture_node.hpp"

namespace korvel::bridge {

namespace {

// One line laid out as a single-line Text item lays it out: centred in `width`, elided at the
// right when wider.
void draw_line(QPainter& p, const QString& text, const QFont& font, qreal width, qreal y) {
  QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
  option.setWrapMode(QTextOption::NoWrap);
  QString shown = text;
  {
    QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) > width)
      shown = metrics.elidedText(text, Qt::ElideRight, width);
  }
  QTextLayout layout(shown, font);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  layout.draw(&p, QPointF(0, y));
}

}  // namespace

CaptionLinesView::CaptionLinesView(QQuickItem* parent) : PolishedPicture(parent) {}

void CaptionLinesView::set_line(int i, const QString& v) {
  if (lines_[i] == v) return;
  lines_[i] = v;
  emit lines_changed();
  refresh();
}

void CaptionLinesView::set_first_color(const QColor& v) {
  if (first_color_ == v) return;
  first_color_ = v;
  emit colors_changed();
  refresh();
}

void CaptionLinesView::set_color(const QColor& v) {
  if (color_ == v) return;
  color_ = v;
  emit colors_changed();
  refresh();
}

void CaptionLinesView::set_font(const QFont& v) {
  if (font_ == v) return;
  font_ = v;
  emit font_changed();
  refresh();
}

qreal CaptionLinesView::line_height() const {
  return text_line_height(font_);
}

QImage CaptionLinesView::render_picture(qreal dpr) {
  const int w = static_cast<int>(std::ceil(width() * dpr));
  const int h = static_cast<int>(std::ceil(height() * dpr));
  QImage picture;
  if (w > 0 && h > 0 && (!lines_[0].isEmpty() || !lines_[1].isEmpty() || !lines_[2].isEmpty())) {
    picture = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    const qreal step = line_height();
    for (int i = 0; i < 3; ++i) {
      if (lines_[i].isEmpty()) continue;
      p.setPen(i == 0 ? first_color_ : color_);
      draw_line(p, lines_[i], font_, width(), step * i);
    }
  }
  return picture;
}

}  // namespace korvel::bridge
