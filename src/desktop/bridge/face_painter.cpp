#include "desktop/bridge/face_painter.hpp"

#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace korvel::bridge {

namespace {

// The antialiased rounded square whose quarters are the rectangle's corners.
QImage corner_piece(int radius, const QColor& fill, qreal border_width, const QColor& border_color,
                    qreal dpr) {
  const int side = static_cast<int>(std::lround(radius * 2 * dpr));
  QImage piece(side, side, QImage::Format_ARGB32_Premultiplied);
  piece.setDevicePixelRatio(dpr);
  piece.fill(Qt::transparent);
  if (radius <= 0) return piece;
  QPainter p(&piece);
  p.setRenderHint(QPainter::Antialiasing);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.setPen(Qt::NoPen);
  const QRectF square(0, 0, radius * 2, radius * 2);
  if (border_width > 0) {
    p.setBrush(border_color);
    p.drawRoundedRect(square, radius, radius);
  }
  if (radius > border_width) {
    p.setBrush(fill);
    p.drawRoundedRect(
        square.marginsRemoved(QMarginsF(border_width, border_width, border_width, border_width)),
        radius, radius);
  }
  return piece;
}

void fill_if_valid(QPainter& p, const QRectF& r, const QColor& c) {
  if (r.isValid()) p.fillRect(r, c);
}

QTextLine laid_out(QTextLayout& layout) {
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setPosition(QPointF(0, 0));
  layout.endLayout();
  return line;
}

}  // namespace

void paint_face(QPainter& p, const QRect& rect, qreal radius_wanted, const QColor& fill,
                qreal border_width, const QColor& border_color, qreal dpr) {
  const int radius = static_cast<int>(
      std::floor(std::min(std::min(rect.width(), rect.height()) * 0.5, radius_wanted)));
  const bool border = border_width > 0 && border_color.alpha() > 0;
  const qreal bw = border ? border_width : 0;
  const QPainter::RenderHints hints = p.renderHints();
  p.setRenderHint(QPainter::Antialiasing, false);
  const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  if (border) {
    const qreal across = std::min(bw, w * 0.5);
    const qreal down = std::min(bw, h * 0.5);
    if (across > radius) {
      fill_if_valid(p, QRectF(QPointF(x + radius, y), QPointF(x + w - radius, y + radius)),
                    border_color);
      fill_if_valid(p, QRectF(QPointF(x + across, y + radius), QPointF(x + w - across, y + down)),
                    border_color);
      fill_if_valid(p, QRectF(QPointF(x + radius, y + h - radius), QPointF(x + w - radius, y + h)),
                    border_color);
      fill_if_valid(
          p, QRectF(QPointF(x + across, y + h - down), QPointF(x + w - across, y + h - radius)),
          border_color);
    } else {
      fill_if_valid(p, QRectF(QPointF(x + radius, y), QPointF(x + w - radius, y + down)),
                    border_color);
      fill_if_valid(p, QRectF(QPointF(x + radius, y + h - down), QPointF(x + w - radius, y + h)),
                    border_color);
    }
    fill_if_valid(p, QRectF(QPointF(x, y + radius), QPointF(x + across, y + h - radius)),
                  border_color);
    fill_if_valid(p, QRectF(QPointF(x + w - across, y + radius), QPointF(x + w, y + h - radius)),
                  border_color);
  }
  if (radius > 0) {
    const QImage piece = corner_piece(radius, fill, bw, border_color, dpr);
    const qreal s = std::lround(radius * dpr);
    if (radius * 2 >= w && radius * 2 >= h) {
      p.drawImage(QRectF(rect), piece, QRectF(piece.rect()));
    } else {
      p.drawImage(QRectF(x, y, radius, radius), piece, QRectF(0, 0, s, s));
      p.drawImage(QRectF(x + w - radius, y, radius, radius), piece, QRectF(s, 0, s, s));
      p.drawImage(QRectF(x, y + h - radius, radius, radius), piece, QRectF(0, s, s, s));
      p.drawImage(QRectF(x + w - radius, y + h - radius, radius, radius), piece,
                  QRectF(s, s, s, s));
    }
  }
  const QRectF inner = QRectF(rect).marginsRemoved(QMarginsF(bw, bw, bw, bw));
  const QRectF body(inner.topLeft(),
                    QSizeF(std::max(inner.width(), 0.0), std::max(inner.height(), 0.0)));
  const qreal r = std::max(0.0, radius - bw);
  if (fill.alpha() > 0) {
    if (r > 0) {
      p.fillRect(QRectF(QPointF(body.x() + r, body.y()), QPointF(body.right() - r, body.bottom())),
                 fill);
      p.fillRect(QRectF(QPointF(body.x(), body.y() + r), QPointF(body.x() + r, body.bottom() - r)),
                 fill);
      p.fillRect(
          QRectF(QPointF(body.right() - r, body.y() + r), QPointF(body.right(), body.bottom() - r)),
          fill);
    } else {
      p.fillRect(body, fill);
    }
  }
  p.setRenderHints(hints);
}

qreal text_width(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  const QTextLine line = laid_out(layout);
  return line.isValid() ? line.naturalTextWidth() : 0;
}

qreal text_line_height(const QFont& font) {
  QTextLayout layout(QStringLiteral(" "), font);
  const QTextLine line = laid_out(layout);
  return line.isValid() ? line.height() : QFontMetricsF(font).height();
}

void draw_text_line(QPainter& p, const QString& text, const QFont& font, QPointF top_left) {
  QTextLayout layout(text, font);
  laid_out(layout);
  // The line's glyph runs, as the scene graph draws a Text item's line.
  const QList<QGlyphRun> runs = layout.glyphRuns();
  for (const QGlyphRun& run : runs) p.drawGlyphRun(top_left, run);
}

}  // namespace korvel::bridge
