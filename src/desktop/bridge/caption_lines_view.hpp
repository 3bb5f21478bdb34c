// CaptionLinesView: up to three caption lines drawn as one picture: each line centred, elided at
// the right to the item's width, one under the other from the top (each as high as its font's
// line), the first in `first_color` and the others in `color`. It draws what three `Text` items
// of the same font would, as one texture, for the contact sheet's cells (or a PictureGroup draws
// it with the cell's other pictures).
//
// UI thread only; the picture is rendered on the UI thread when a line, a colour, the font, the
// width or the window's pixel ratio changes, and updatePaintNode (UI thread blocked) makes a
// texture only then.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include "desktop/bridge/polished_picture.hpp"

namespace korvel::bridge {

class CaptionLinesView : public PolishedPicture {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString line1 READ line1 WRITE set_line1 NOTIFY lines_changed)
  Q_PROPERTY(QString line2 READ line2 WRITE set_line2 NOTIFY lines_changed)
  Q_PROPERTY(QString line3 READ line3 WRITE set_line3 NOTIFY lines_changed)
  Q_PROPERTY(QColor first_color READ first_color WRITE set_first_color NOTIFY colors_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY colors_changed)
  Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY font_changed)
  // The height of one line in the font (the top of line n is n times it).
  Q_PROPERTY(qreal line_height READ line_height NOTIFY font_changed)

 public:
  explicit CaptionLinesView(QQuickItem* parent = nullptr);

  const QString& line1() const { return lines_[0]; }
  void set_line1(const QString& v) { set_line(0, v); }
  const QString& line2() const { return lines_[1]; }
  void set_line2(const QString& v) { set_line(1, v); }
  const QString& line3() const { return lines_[2]; }
  void set_line3(const QString& v) { set_line(2, v); }
  const QColor& first_color() const { return first_color_; }
  void set_first_color(const QColor& v);
  const QColor& color() const { return color_; }
  void set_color(const QColor& v);
  const QFont& font() const { return font_; }
  void set_font(const QFont& v);
  qreal line_height() const;

 signals:
  void lines_changed();
  void colors_changed();
  void font_changed();

 protected:
  QImage render_picture(qreal dpr) override;

 private:
  void set_line(int i, const QString& v);

  QString lines_[3];
  QColor first_color_ = Qt::black;
  QColor color_ = Qt::black;
  QFont font_;
};

}  // namespace korvel::bridge
